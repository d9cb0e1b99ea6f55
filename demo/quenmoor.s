; Quenmoor demo: the same game on the second board. The joystick (the cursor keys)
; is the only control: left and right move the ship, up fires, and any direction
; starts a game from the title.
;
; The board: 16 KB of program ROM at 0x4000..0x7FFF in a flat 64 KB space. The
; joystick port reads 1 while a direction is held; there is no random-byte cell.

; The board's cells (PLAYFIELD, OBJ_*, JOYSTICK_A and _B, BOARD_CELL_A and _B) come from
; the starter kit, as for any program written for the board.
.include "quenmoor.inc"

HISCORE     = SAVE_CELLS ; the save file lands here on this board too

; Tile bytes with bit 6 set reach characters 192..255; without it, 64..127.
TILE_BLOCK = $40

IN_RIGHT = $01
IN_LEFT  = $02
IN_DOWN  = $04
IN_UP    = $08
IN_FIRE  = IN_UP
IN_START = IN_RIGHT | IN_LEFT | IN_DOWN | IN_UP

MOVES_VERTICALLY = 0
RESTART_IN_PLAY  = 0

; Five times the instructions of a Dravella frame, so nearly two ticks a frame.
SHIP_SPEED      = 1
SHOT_SPEED      = 3
ENEMY_SPEED     = 1
ENEMY_STEP_MASK = 1      ; enemies move every other tick
DESCEND_MASK    = 15
ANIM_BIT        = 16
FIRE_DELAY      = 14
EXPLODE_TICKS   = 40
SHIP_LOST_TICKS = 150
OVER_TICKS      = 250

; Nothing to acknowledge: the interval restarts on its own.
.macro ACK_INTERRUPT
.endmacro

.include "game.inc"

.segment "CODE"

BoardInit:
  lda #$A5                 ; any value but 0 keeps the generator going
  sta rng
  rts

; Bits stay set in portA/portB once they have read 1 since the last tick.
PollControls:
  lda JOYSTICK_A
  tsb portA
  lda JOYSTICK_B
  tsb portB
  rts

ReadControls:
  lda portA
  sta input
  sta shownA
  lda portB
  sta shownB
  stz portA
  stz portB
  rts

ShowPorts:
  PRINT 1, 31, "2010"
  PRINT 15, 31, "0408"
  PRINT 23, 31, "0808"
  lda shownA
  ldx #6
  ldy #31
  jsr PutBits
  ldx #20
  ldy #31
  jsr CellAddr
  lda BOARD_CELL_A
  jsr PutHex
  ldx #28
  ldy #31
  jsr CellAddr
  lda BOARD_CELL_B
  jmp PutHex

; An eight-bit shift register with feedback taps 0x1D: it runs through all 255
; values but 0.
Random:
  lda rng
  asl
  bcc :+
  eor #$1D
: sta rng
  rts

; The board start leaves 4 in its cell at 0x0408.
StartingLives:
  lda BOARD_CELL_A
  rts

DrawTitle:
  PRINT 7, 7, "Q U E N M O O R"
  PRINT 4, 9, "BRIMTOCK HOMEBREW DEMO"
  PRINT 5, 12, "LEFT RIGHT    MOVE"
  PRINT 5, 13, "UP            FIRE"
  PRINT 5, 14, "ANY DIRECTION START"
  PRINT 7, 17, {TILE_BLUE, TILE_BLUE, TILE_BLUE, TILE_BLUE, TILE_GREEN, TILE_GREEN, TILE_GREEN, TILE_GREEN, TILE_CYAN, TILE_CYAN, TILE_CYAN, TILE_CYAN, TILE_CHECKER, TILE_CHECKER, TILE_CHECKER, TILE_CHECKER}
  PRINT 5, 19, "CURSOR KEY TO START"
  rts
