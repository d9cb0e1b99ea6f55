; The whole-frame benchmark's program, game-like: bumps every byte of the first 256
; playfield cells, reads the joystick port on the way, then moves object 0 one step
; and starts over. Interrupts stay masked.

        .setcpu "65C02"
        .import PLAYFIELD, OBJ_H, JOYSTICK

        .code
start:  sei
again:  ldx #0
next:   lda PLAYFIELD,x
        adc #1
        sta PLAYFIELD,x
        lda JOYSTICK
        inx
        bne next
        inc OBJ_H               ; object 0's H
        jmp again

        .segment "VECTORS"
        .word start, 0
