; A Dravella program that checks itself, built from the installed starter kit: after ten
; interrupts it writes its verdict into VERDICT, the buttons it then reads held down (0
; when none is). Until then the cell holds 0xFF: not finished.

.include "dravella.inc"

VERDICT = $0200

.segment "ZEROPAGE"
ticks:  .res 1

.segment "CODE"
reset:
  sei
  ldx #$FF
  txs
  lda #$FF
  sta VERDICT
  lda #0
  sta ticks
  cli
wait:
  lda ticks
  cmp #10
  bcc wait
  sei
  lda PORT_BUTTONS      ; a bit reads 0 while its button is down
  eor #$FF
  sta VERDICT
done:
  jmp done

irq:
  sta INTERRUPT_ACK
  inc ticks
  rti

.segment "VECTORS"
  .word 0
  .word reset
  .word irq
