; A self-checking program for the Quenmoor bus. It runs subroutines, loops, the
; stack, decimal arithmetic, BRK and the periodic interrupt, compares each result
; with its entry in the table `expect`, and stores the outcome at RESULT: PASS when
; every check holds, otherwise the number of the first check that failed (1..15).
; The expected values live in a table of their own so that a test can spoil one and
; see its check fail.

        .setcpu "65C02"

RESULT  = $0300
PASS    = $A5

        .zeropage
ticks:  .res 1                  ; interrupts taken
brks:   .res 1                  ; BRKs taken
ptr:    .res 2
tmp:    .res 2
spsave: .res 1
count:  .res 2                  ; a BCD counter, low byte first
word:   .res 2
bits:   .res 1

; Compares A with entry n of the table and fails with code n when they differ.
.macro check n
        cmp expect + n - 1
        beq :+
        lda #n
        jmp fail
:
.endmacro

        .code
reset:  ldx #$FF
        txs
        cld
        stz ticks
        stz brks
        stz RESULT
        cli

; 1: a subroutine that multiplies by shifting and adding, calling another.
        lda #13
        ldx #11
        jsr multiply
        check 1

; 2: a loop over a table through a pointer in page zero.
        lda #<numbers
        sta ptr
        lda #>numbers
        sta ptr + 1
        ldy #0
        lda #0
        clc
@sum:   adc (ptr),y
        iny
        cpy #16
        bne @sum
        check 2

; 3 and 4: pushes and pulls in crossed order, and the stack pointer back in place.
        tsx
        stx spsave
        lda #$11
        ldx #$22
        ldy #$33
        pha
        phx
        phy
        pla                     ; $33
        plx                     ; $22
        ply                     ; $11
        sty tmp
        sec
        sbc tmp                 ; $33 - $11
        stx tmp
        cmp tmp
        beq :+
        lda #$FF                ; X did not come back as $22
:       check 3
        tsx
        txa
        sec
        sbc spsave
        check 4

; 5 to 8: decimal addition and subtraction, and a BCD counter run by a loop.
        sed
        clc
        lda #$58
        adc #$46                ; 104: $04, carry out
        adc #$00                ; the carry makes $05
        check 5
        sec
        lda #$00
        sbc #$01                ; $99 with a borrow
        sbc #$00                ; the borrow makes $98
        check 6
        stz count
        stz count + 1
        ldx #150
@count: clc
        lda count
        adc #1
        sta count
        lda count + 1
        adc #0
        sta count + 1
        dex
        bne @count
        cld
        lda count + 1
        check 7
        lda count
        check 8

; 9: the periodic interrupt arrives; wait for it a bounded time.
        ldx #0
        ldy #0
@wait:  lda ticks
        cmp expect + 8
        bcs @ticked
        dex
        bne @wait
        dey
        bne @wait
        lda #9
        jmp fail
@ticked:

; 10 and 11: BRK reaches the handler, which returns past the signature byte, and
; B is clear again after RTI.
        brk
        .byte $EA
        lda brks
        check 10
        php
        pla
        and #$10
        check 11

; 12 and 13: a 16-bit value shifted left four times through memory.
        lda #$34
        sta word
        lda #$12
        sta word + 1
        ldx #4
@shift: asl word
        rol word + 1
        dex
        bne @shift
        lda word + 1
        check 12
        lda word
        check 13

; 14: a jump through a table indexed by X.
        ldx #2
        jmp (targets,x)
back:   check 14

; 15: set and reset bits in memory.
        lda #$F0
        sta bits
        lda #$0F
        tsb bits
        lda #$3C
        trb bits
        lda bits
        check 15

        lda #PASS
fail:   sta RESULT
@stop:  bra @stop

; A = A * X (low byte), by shifting and adding.
multiply:
        sta tmp
        stz tmp + 1
        lda #0
@bit:   cpx #0
        beq @done
        jsr halve
        bcc @next
        clc
        adc tmp
@next:  asl tmp
        bra @bit
@done:  rts

; X = X / 2, the dropped bit in C.
halve:  pha
        txa
        lsr a
        tax
        pla
        rts

wrong:  lda #0
        jmp back
right:  lda #$77
        jmp back
targets:
        .word wrong, right

numbers:
        .byte 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16

; The periodic interrupt and BRK share the vector. BRK leaves B set while its
; handler runs; the interrupt does not touch it.
irq:    pha
        php
        pla
        and #$10
        bne @brk
        inc ticks
        pla
        rti
@brk:   inc brks
        pla
        rti

        .segment "EXPECT"
expect: .byte 143               ; 1: 13 * 11
        .byte 136               ; 2: 1 + 2 + ... + 16
        .byte $22               ; 3
        .byte $00               ; 4: stack balanced
        .byte $05               ; 5
        .byte $98               ; 6
        .byte $01, $50          ; 7, 8: 150 in BCD
        .byte 3                 ; 9: interrupts to wait for
        .byte 1                 ; 10: one BRK
        .byte $00               ; 11: B clear
        .byte $23, $40          ; 12, 13: $1234 << 4
        .byte $77               ; 14
        .byte $C3               ; 15

        .segment "VECTORS"
        .word 0, reset, irq
