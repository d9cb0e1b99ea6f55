; A program to step through: a main loop calling a subroutine that calls another, and
; an interrupt handler that counts the interrupts. The tests find its places by the
; labels ld65 writes for it.

        .setcpu "65C02"

        .zeropage
ticks:  .res 1                  ; interrupts taken
rounds: .res 1                  ; rounds of the main loop
depth:  .res 1                  ; the deepest call reached

        .bss
result: .res 1

        .code
irq:    inc ticks
        rti

reset:  ldx #$FF
        txs
        cli
main:   jsr outer
after:  inc rounds
        bra main

outer:  lda #1
        sta depth
        jsr inner
back:   lda result
        rts

inner:  lda #2
        sta depth
        ldy #5
spin:   dey
        bne spin
        lda #$5A
        sta result
        rts

        .segment "VECTORS"
        .word irq
        .word reset
        .word irq
