; Dravella demo: a ship at the bottom of the screen, moved by the cursor keys and
; firing on Ctrl, against a staggered row of enemies. Keys 1 and 3 start a game
; and start it again.
;
; The board: 8 KB of program ROM at 0x2000..0x3FFF, RAM below 0x2000, reads
; mirrored every 16 KB. The ports read 0 while a key is down.

; The board's cells (PLAYFIELD, OBJ_*, the ports, RANDOM_BYTE, INTERRUPT_ACK) come from
; the starter kit, as for any program written for the board.
.include "dravella.inc"

HISCORE     = SAVE_CELLS ; 0x0800 high byte, 0x0801 low byte, BCD; the save file sets them

TILE_BLOCK = 192 - 64    ; tile byte = character code - 64

; `input` bits: the joystick port inverted and shifted down by four, then the buttons.
IN_UP    = $01
IN_DOWN  = $02
IN_LEFT  = $04
IN_RIGHT = $08
IN_FIRE  = $10
IN_START = $20

MOVES_VERTICALLY = 1
RESTART_IN_PLAY  = 1

; About one interrupt every three frames here, so moves are coarse.
SHIP_SPEED      = 3
SHOT_SPEED      = 8
ENEMY_SPEED     = 2
ENEMY_STEP_MASK = 0      ; enemies move every tick
DESCEND_MASK    = 3      ; and come one pixel closer every fourth
ANIM_BIT        = 4
FIRE_DELAY      = 3
EXPLODE_TICKS   = 8
SHIP_LOST_TICKS = 30
OVER_TICKS      = 100
LIVES           = 3

.macro ACK_INTERRUPT
  sta INTERRUPT_ACK
.endmacro

.include "game.inc"

.segment "CODE"

BoardInit:
  lda #$FF                 ; nothing gathered yet: all bits high
  sta portA
  sta portB
  rts

; Bits stay low in portA/portB once they have read low since the last tick, so a
; key seen in any frame counts.
PollControls:
  lda PORT_BUTTONS
  and portA
  sta portA
  lda PORT_JOYSTICK
  and portB
  sta portB
  rts

ReadControls:
  lda portA
  sta shownA
  lda portB
  sta shownB
  eor #$FF
  lsr
  lsr
  lsr
  lsr
  sta input
  lda portA
  eor #$FF
  and #$04                 ; Ctrl
  beq :+
  lda #IN_FIRE
: tsb input
  lda portA
  eor #$FF
  and #$41                 ; key 1 or key 3
  beq :+
  lda #IN_START
: tsb input
  lda #$FF
  sta portA
  sta portB
  rts

ShowPorts:
  PRINT 1, 31, "0C01"
  PRINT 16, 31, "0C03"
  lda shownA
  ldx #6
  ldy #31
  jsr PutBits
  lda shownB
  ldx #21
  ldy #31
  jmp PutBits

Random:
  lda RANDOM_BYTE
  rts

StartingLives:
  lda #LIVES
  rts

DrawTitle:
  PRINT 7, 7, "D R A V E L L A"
  PRINT 4, 9, "BRIMTOCK HOMEBREW DEMO"
  PRINT 5, 12, "CURSOR KEYS   MOVE"
  PRINT 5, 13, "CTRL          FIRE"
  PRINT 5, 14, "1 OR 3        START"
  PRINT 7, 17, {TILE_BLUE, TILE_BLUE, TILE_BLUE, TILE_BLUE, TILE_GREEN, TILE_GREEN, TILE_GREEN, TILE_GREEN, TILE_CYAN, TILE_CYAN, TILE_CYAN, TILE_CYAN, TILE_CHECKER, TILE_CHECKER, TILE_CHECKER, TILE_CHECKER}
  PRINT 5, 19, "PRESS 1 OR 3 TO START"
  rts
