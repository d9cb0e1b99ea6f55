#pragma once
// The opcode map: for each opcode its instruction routine, addressing mode and base
// cycle count, laid out as the 16 x 16 grid of the processor's opcode chart. Each row
// comment names the high nibble; the four lines under it are columns +0..+3, +4..+7,
// +8..+B and +C..+F. The 79 opcodes the processor does not implement are one-byte
// nops costing 2 cycles. Included by cpu.h; include that instead.

#include <array>

#include "cpu/cpu.h"

namespace brimtock {

namespace grid {

// The grid's own words for the modes.
inline constexpr Mode implied = Mode::Implied;
inline constexpr Mode immediate = Mode::Immediate;
inline constexpr Mode zp = Mode::Zp;
inline constexpr Mode zpx = Mode::Zpx;
inline constexpr Mode zpy = Mode::Zpy;
inline constexpr Mode abs = Mode::Abs;
inline constexpr Mode absx = Mode::Absx;
inline constexpr Mode absy = Mode::Absy;
inline constexpr Mode indx = Mode::Indx;
inline constexpr Mode indy = Mode::Indy;
inline constexpr Mode indzp = Mode::Indzp;
inline constexpr Mode indirect = Mode::Indirect;
inline constexpr Mode indabsx = Mode::Indabsx;
inline constexpr Mode relative = Mode::Relative;

}  // namespace grid

// clang-format off
#define OP(routine, mode, cycles) {routine##6502, grid::mode, cycles, #routine}
inline constexpr std::array<OpcodeEntry, 256> kOpcodeMap = {{
    // 00
    OP(brk, implied, 7),    OP(ora, indx, 6),       OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(tsb, zp, 3),         OP(ora, zp, 3),         OP(asl, zp, 5),         OP(nop, implied, 2),
    OP(php, implied, 3),    OP(ora, immediate, 3),  OP(asla, implied, 2),   OP(nop, implied, 2),
    OP(tsb, abs, 4),        OP(ora, abs, 4),        OP(asl, abs, 6),        OP(nop, implied, 2),
    // 10
    OP(bpl, relative, 2),   OP(ora, indy, 5),       OP(ora, indzp, 3),      OP(nop, implied, 2),
    OP(trb, zp, 3),         OP(ora, zpx, 4),        OP(asl, zpx, 6),        OP(nop, implied, 2),
    OP(clc, implied, 2),    OP(ora, absy, 4),       OP(ina, implied, 2),    OP(nop, implied, 2),
    OP(trb, abs, 4),        OP(ora, absx, 4),       OP(asl, absx, 7),       OP(nop, implied, 2),
    // 20
    OP(jsr, abs, 6),        OP(and, indx, 6),       OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(bit, zp, 3),         OP(and, zp, 3),         OP(rol, zp, 5),         OP(nop, implied, 2),
    OP(plp, implied, 4),    OP(and, immediate, 3),  OP(rola, implied, 2),   OP(nop, implied, 2),
    OP(bit, abs, 4),        OP(and, abs, 4),        OP(rol, abs, 6),        OP(nop, implied, 2),
    // 30
    OP(bmi, relative, 2),   OP(and, indy, 5),       OP(and, indzp, 3),      OP(nop, implied, 2),
    OP(bit, zpx, 4),        OP(and, zpx, 4),        OP(rol, zpx, 6),        OP(nop, implied, 2),
    OP(sec, implied, 2),    OP(and, absy, 4),       OP(dea, implied, 2),    OP(nop, implied, 2),
    OP(bit, absx, 4),       OP(and, absx, 4),       OP(rol, absx, 7),       OP(nop, implied, 2),
    // 40
    OP(rti, implied, 6),    OP(eor, indx, 6),       OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(nop, implied, 2),    OP(eor, zp, 3),         OP(lsr, zp, 5),         OP(nop, implied, 2),
    OP(pha, implied, 3),    OP(eor, immediate, 3),  OP(lsra, implied, 2),   OP(nop, implied, 2),
    OP(jmp, abs, 3),        OP(eor, abs, 4),        OP(lsr, abs, 6),        OP(nop, implied, 2),
    // 50
    OP(bvc, relative, 2),   OP(eor, indy, 5),       OP(eor, indzp, 3),      OP(nop, implied, 2),
    OP(nop, implied, 2),    OP(eor, zpx, 4),        OP(lsr, zpx, 6),        OP(nop, implied, 2),
    OP(cli, implied, 2),    OP(eor, absy, 4),       OP(phy, implied, 3),    OP(nop, implied, 2),
    OP(nop, implied, 2),    OP(eor, absx, 4),       OP(lsr, absx, 7),       OP(nop, implied, 2),
    // 60
    OP(rts, implied, 6),    OP(adc, indx, 6),       OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(stz, zp, 3),         OP(adc, zp, 3),         OP(ror, zp, 5),         OP(nop, implied, 2),
    OP(pla, implied, 4),    OP(adc, immediate, 3),  OP(rora, implied, 2),   OP(nop, implied, 2),
    OP(jmp, indirect, 5),   OP(adc, abs, 4),        OP(ror, abs, 6),        OP(nop, implied, 2),
    // 70
    OP(bvs, relative, 2),   OP(adc, indy, 5),       OP(adc, indzp, 3),      OP(nop, implied, 2),
    OP(stz, zpx, 4),        OP(adc, zpx, 4),        OP(ror, zpx, 6),        OP(nop, implied, 2),
    OP(sei, implied, 2),    OP(adc, absy, 4),       OP(ply, implied, 4),    OP(nop, implied, 2),
    OP(jmp, indabsx, 6),    OP(adc, absx, 4),       OP(ror, absx, 7),       OP(nop, implied, 2),
    // 80
    OP(bra, relative, 2),   OP(sta, indx, 6),       OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(sty, zp, 2),         OP(sta, zp, 2),         OP(stx, zp, 2),         OP(nop, implied, 2),
    OP(dey, implied, 2),    OP(bit, immediate, 2),  OP(txa, implied, 2),    OP(nop, implied, 2),
    OP(sty, abs, 4),        OP(sta, abs, 4),        OP(stx, abs, 4),        OP(nop, implied, 2),
    // 90
    OP(bcc, relative, 2),   OP(sta, indy, 6),       OP(sta, indzp, 3),      OP(nop, implied, 2),
    OP(sty, zpx, 4),        OP(sta, zpx, 4),        OP(stx, zpy, 4),        OP(nop, implied, 2),
    OP(tya, implied, 2),    OP(sta, absy, 5),       OP(txs, implied, 2),    OP(nop, implied, 2),
    OP(stz, abs, 4),        OP(sta, absx, 5),       OP(stz, absx, 5),       OP(nop, implied, 2),
    // A0
    OP(ldy, immediate, 3),  OP(lda, indx, 6),       OP(ldx, immediate, 3),  OP(nop, implied, 2),
    OP(ldy, zp, 3),         OP(lda, zp, 3),         OP(ldx, zp, 3),         OP(nop, implied, 2),
    OP(tay, implied, 2),    OP(lda, immediate, 3),  OP(tax, implied, 2),    OP(nop, implied, 2),
    OP(ldy, abs, 4),        OP(lda, abs, 4),        OP(ldx, abs, 4),        OP(nop, implied, 2),
    // B0
    OP(bcs, relative, 2),   OP(lda, indy, 5),       OP(lda, indzp, 3),      OP(nop, implied, 2),
    OP(ldy, zpx, 4),        OP(lda, zpx, 4),        OP(ldx, zpy, 4),        OP(nop, implied, 2),
    OP(clv, implied, 2),    OP(lda, absy, 4),       OP(tsx, implied, 2),    OP(nop, implied, 2),
    OP(ldy, absx, 4),       OP(lda, absx, 4),       OP(ldx, absy, 4),       OP(nop, implied, 2),
    // C0
    OP(cpy, immediate, 3),  OP(cmp, indx, 6),       OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(cpy, zp, 3),         OP(cmp, zp, 3),         OP(dec, zp, 5),         OP(nop, implied, 2),
    OP(iny, implied, 2),    OP(cmp, immediate, 3),  OP(dex, implied, 2),    OP(nop, implied, 2),
    OP(cpy, abs, 4),        OP(cmp, abs, 4),        OP(dec, abs, 6),        OP(nop, implied, 2),
    // D0
    OP(bne, relative, 2),   OP(cmp, indy, 5),       OP(cmp, indzp, 3),      OP(nop, implied, 2),
    OP(nop, implied, 2),    OP(cmp, zpx, 4),        OP(dec, zpx, 6),        OP(nop, implied, 2),
    OP(cld, implied, 2),    OP(cmp, absy, 4),       OP(phx, implied, 3),    OP(nop, implied, 2),
    OP(nop, implied, 2),    OP(cmp, absx, 4),       OP(dec, absx, 7),       OP(nop, implied, 2),
    // E0
    OP(cpx, immediate, 3),  OP(sbc, indx, 6),       OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(cpx, zp, 3),         OP(sbc, zp, 3),         OP(inc, zp, 5),         OP(nop, implied, 2),
    OP(inx, implied, 2),    OP(sbc, immediate, 3),  OP(nop, implied, 2),    OP(nop, implied, 2),
    OP(cpx, abs, 4),        OP(sbc, abs, 4),        OP(inc, abs, 6),        OP(nop, implied, 2),
    // F0
    OP(beq, relative, 2),   OP(sbc, indy, 5),       OP(sbc, indzp, 3),      OP(nop, implied, 2),
    OP(nop, implied, 2),    OP(sbc, zpx, 4),        OP(inc, zpx, 6),        OP(nop, implied, 2),
    OP(sed, implied, 2),    OP(sbc, absy, 4),       OP(plx, implied, 4),    OP(nop, implied, 2),
    OP(nop, implied, 2),    OP(sbc, absx, 4),       OP(inc, absx, 7),       OP(nop, implied, 2),
}};
// clang-format on

#undef OP

}  // namespace brimtock
