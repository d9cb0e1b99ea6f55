; The processor benchmark's program: loads, stores, arithmetic, branches, a
; subroutine and the periodic interrupt, looping within its own 43 bytes. The
; benchmark points POINTER at TABLE before it runs.

        .setcpu "65C02"

SUM     = $10
LAPS    = $11
SHIFTED = $12
POINTER = $20                   ; two bytes, low first
TABLE   = $0200
COPY    = $0300

        .code
start:  ldx #0
loop:   lda TABLE,x
        clc
        adc #3
        sta COPY,x
        eor SUM
        sta SUM
        jsr sub
        inx
        cpx #$40
        bne loop
        inc LAPS
        jmp start
        nop
        nop

sub:    ldy #4
wait:   dey
        bne wait
        asl SHIFTED
        lda (POINTER),y
        and #$7F
        rts

irq:    rti

        .segment "VECTORS"
        .word start, irq
