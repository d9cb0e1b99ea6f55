; A program whose trace the tests know line by line: a few instructions of different
; modes, then a loop of 10 cycles counting in page zero, and an interrupt handler
; that counts the interrupts. The handler comes first, at $4000, the reset at $4003.

        .setcpu "65C02"

        .zeropage
count:  .res 1                  ; loop rounds, at $00
ticks:  .res 1                  ; interrupts taken, at $01

        .code
irq:    inc ticks               ; 5 cycles
        rti                     ; 6

reset:  ldx #$FF                ; 3
        txs                     ; 2
        lda #$12                ; 3
        sta $0200               ; 4
        asl a                   ; 2
        ldy #$03                ; 3
        cli                     ; 2
loop:   inc count               ; 5
        inx                     ; 2
        bra loop                ; 3

        .segment "VECTORS"
        .word irq               ; NMI: not used by the boards
        .word reset
        .word irq
