/*
 * Builds at compile time one 256-entry table per bus type, indexed directly by opcode. The short
 * names in grid exist for the OP macro, which turns each compact cell into an entry with a routine
 * pointer, a mode, a cycle count, an access kind and the routine's name as text. The step in
 * step.h takes its routine from the table of its own bus, while the address code in modes.h reads
 * mode and access through kOpcodeGrid, which needs no bus type. Execute adds the machine's
 * OpcodeCycles entry rather than the count written here, and the modes add page-crossing cycles on
 * top.
 */
#pragma once
// The opcode map: for each opcode its instruction routine, addressing mode, base cycle
// count and use of the bus (r read, w write, m read-modify-write, _ none), laid out as the 16 x 16
// grid of the processor's opcode chart. Each row comment names the high nibble; the four lines
// under it are columns +0..+3, +4..+7, +8..+B and +C..+F. The 79 opcodes the processor does not
// implement are one-byte nops costing 2 cycles. Included by cpu.h; include that instead.

#include <array>

#include "cpu/cpu.h"

namespace brimtock {

namespace grid {

// The grid's own words for the modes.
inline constexpr Mode implied = Mode::Implied;
// EffAddr becomes the address of the operand byte itself: with the opcode at 0x0200, EffAddr is
// 0x0201 and PC ends at 0x0202. The rows using it are therefore marked r.
inline constexpr Mode immediate = Mode::Immediate;
// A single operand byte is the whole address, so EffAddr stays within 0..0xFF.
inline constexpr Mode zp = Mode::Zp;
// The sum is cut to 8 bits and stays in page zero: operand 0xF0 with X = 0x20 gives 0x10, not
// 0x110. No crossing cycle can arise.
inline constexpr Mode zpx = Mode::Zpx;
// Wraps like zpx but with Y; in this map only ldx and stx use it.
inline constexpr Mode zpy = Mode::Zpy;
// For jsr and jmp the operand word is the target itself, so those rows carry _ as their access.
// Keeping the name inside grid avoids hiding the C library's abs from the rest of brimtock.
inline constexpr Mode abs = Mode::Abs;
// The access column decides the timing here: lda with base 0x12F0 and X = 0x20 reaches 0x1310,
// leaves page 0x12 and costs 4 + 1 cycles, while sta costs 5 wherever it lands.
inline constexpr Mode absx = Mode::Absx;
// Same crossing rule as absx, with Y as the index; no read-modify-write row uses it.
inline constexpr Mode absy = Mode::Absy;
// X is added before the pointer is fetched, and that sum wraps in page zero. No crossing cycle is
// charged, so reads and the store share the base of 6.
inline constexpr Mode indx = Mode::Indx;
// Y is added after the pointer is fetched, so the final address can cross a page: reads cost 5 or
// 6 cycles, and sta a fixed 6.
inline constexpr Mode indy = Mode::Indy;
// The pointer is used without an index, so there is no crossing to charge; each row with this mode
// has base 3.
inline constexpr Mode indzp = Mode::Indzp;
// Used only by jmp at 6C. A pointer at 0x12FF takes its high byte from 0x1300, not from 0x1200.
inline constexpr Mode indirect = Mode::Indirect;
// Used only by jmp at 7C. X is added to the pointer's address before the fetch, cut to 16 bits:
// 0xFFF0 with X = 0x20 reads the pointer at 0x0010.
inline constexpr Mode indabsx = Mode::Indabsx;
// The one mode that leaves a signed offset in EffAddr instead of an address: operand 0xFE is
// stored as -2.
inline constexpr Mode relative = Mode::Relative;

// Also carried by pushes, pulls, jumps and branches. No row marked this way uses absx, absy or
// indy, so Indexed never meets it.
inline constexpr Access _ = Access::None;
// The only kind Indexed tests for: giving it to a store would add a crossing cycle to a base count
// that already holds one.
inline constexpr Access r = Access::Read;
// With absx, absy and indy the base is one higher than that of the matching read, for example 5
// for sta absx against 4 for lda absx.
inline constexpr Access w = Access::Write;
// The count is fixed whatever the index does: asl absx costs 7 even when it stays within its page.
inline constexpr Access m = Access::Modify;

}  // namespace grid

// clang-format off
#define OP(routine, mode, cycles, access) \
  {&Processor<BoardBus>::routine##6502, grid::mode, cycles, grid::access, #routine}
// A template because the routine pointers belong to Processor of one bus; the other columns are
// the same for every bus. Position alone ties an entry to its opcode: 0xBD is the second entry on
// the fourth line under B0, lda absx. Leaving one out would shift each later opcode by one, and
// nothing here checks the entries against the row comments. OP pastes 6502 onto the routine name
// before the compiler sees it, which is what lets and, an operator word in C++, stand in a cell.
template <Bus BoardBus>
inline constexpr std::array<OpcodeEntry, 256> kOpcodeMap = {{
    // 00
    OP(brk, implied, 7, _),    OP(ora, indx, 6, r),       OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(tsb, zp, 3, m),         OP(ora, zp, 3, r),         OP(asl, zp, 5, m),         OP(nop, implied, 2, _),
    OP(php, implied, 3, _),    OP(ora, immediate, 3, r),  OP(asla, implied, 2, _),   OP(nop, implied, 2, _),
    OP(tsb, abs, 4, m),        OP(ora, abs, 4, r),        OP(asl, abs, 6, m),        OP(nop, implied, 2, _),
    // 10
    OP(bpl, relative, 2, _),   OP(ora, indy, 5, r),       OP(ora, indzp, 3, r),      OP(nop, implied, 2, _),
    OP(trb, zp, 3, m),         OP(ora, zpx, 4, r),        OP(asl, zpx, 6, m),        OP(nop, implied, 2, _),
    OP(clc, implied, 2, _),    OP(ora, absy, 4, r),       OP(ina, implied, 2, _),    OP(nop, implied, 2, _),
    OP(trb, abs, 4, m),        OP(ora, absx, 4, r),       OP(asl, absx, 7, m),       OP(nop, implied, 2, _),
    // 20
    OP(jsr, abs, 6, _),        OP(and, indx, 6, r),       OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(bit, zp, 3, r),         OP(and, zp, 3, r),         OP(rol, zp, 5, m),         OP(nop, implied, 2, _),
    OP(plp, implied, 4, _),    OP(and, immediate, 3, r),  OP(rola, implied, 2, _),   OP(nop, implied, 2, _),
    OP(bit, abs, 4, r),        OP(and, abs, 4, r),        OP(rol, abs, 6, m),        OP(nop, implied, 2, _),
    // 30
    OP(bmi, relative, 2, _),   OP(and, indy, 5, r),       OP(and, indzp, 3, r),      OP(nop, implied, 2, _),
    OP(bit, zpx, 4, r),        OP(and, zpx, 4, r),        OP(rol, zpx, 6, m),        OP(nop, implied, 2, _),
    OP(sec, implied, 2, _),    OP(and, absy, 4, r),       OP(dea, implied, 2, _),    OP(nop, implied, 2, _),
    OP(bit, absx, 4, r),       OP(and, absx, 4, r),       OP(rol, absx, 7, m),       OP(nop, implied, 2, _),
    // 40
    OP(rti, implied, 6, _),    OP(eor, indx, 6, r),       OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(nop, implied, 2, _),    OP(eor, zp, 3, r),         OP(lsr, zp, 5, m),         OP(nop, implied, 2, _),
    OP(pha, implied, 3, _),    OP(eor, immediate, 3, r),  OP(lsra, implied, 2, _),   OP(nop, implied, 2, _),
    OP(jmp, abs, 3, _),        OP(eor, abs, 4, r),        OP(lsr, abs, 6, m),        OP(nop, implied, 2, _),
    // 50
    OP(bvc, relative, 2, _),   OP(eor, indy, 5, r),       OP(eor, indzp, 3, r),      OP(nop, implied, 2, _),
    OP(nop, implied, 2, _),    OP(eor, zpx, 4, r),        OP(lsr, zpx, 6, m),        OP(nop, implied, 2, _),
    OP(cli, implied, 2, _),    OP(eor, absy, 4, r),       OP(phy, implied, 3, _),    OP(nop, implied, 2, _),
    OP(nop, implied, 2, _),    OP(eor, absx, 4, r),       OP(lsr, absx, 7, m),       OP(nop, implied, 2, _),
    // 60
    OP(rts, implied, 6, _),    OP(adc, indx, 6, r),       OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(stz, zp, 3, w),         OP(adc, zp, 3, r),         OP(ror, zp, 5, m),         OP(nop, implied, 2, _),
    OP(pla, implied, 4, _),    OP(adc, immediate, 3, r),  OP(rora, implied, 2, _),   OP(nop, implied, 2, _),
    OP(jmp, indirect, 5, _),   OP(adc, abs, 4, r),        OP(ror, abs, 6, m),        OP(nop, implied, 2, _),
    // 70
    OP(bvs, relative, 2, _),   OP(adc, indy, 5, r),       OP(adc, indzp, 3, r),      OP(nop, implied, 2, _),
    OP(stz, zpx, 4, w),        OP(adc, zpx, 4, r),        OP(ror, zpx, 6, m),        OP(nop, implied, 2, _),
    OP(sei, implied, 2, _),    OP(adc, absy, 4, r),       OP(ply, implied, 4, _),    OP(nop, implied, 2, _),
    OP(jmp, indabsx, 6, _),    OP(adc, absx, 4, r),       OP(ror, absx, 7, m),       OP(nop, implied, 2, _),
    // 80
    OP(bra, relative, 2, _),   OP(sta, indx, 6, w),       OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(sty, zp, 2, w),         OP(sta, zp, 2, w),         OP(stx, zp, 2, w),         OP(nop, implied, 2, _),
    OP(dey, implied, 2, _),    OP(bit, immediate, 2, r),  OP(txa, implied, 2, _),    OP(nop, implied, 2, _),
    OP(sty, abs, 4, w),        OP(sta, abs, 4, w),        OP(stx, abs, 4, w),        OP(nop, implied, 2, _),
    // 90
    OP(bcc, relative, 2, _),   OP(sta, indy, 6, w),       OP(sta, indzp, 3, w),      OP(nop, implied, 2, _),
    OP(sty, zpx, 4, w),        OP(sta, zpx, 4, w),        OP(stx, zpy, 4, w),        OP(nop, implied, 2, _),
    OP(tya, implied, 2, _),    OP(sta, absy, 5, w),       OP(txs, implied, 2, _),    OP(nop, implied, 2, _),
    OP(stz, abs, 4, w),        OP(sta, absx, 5, w),       OP(stz, absx, 5, w),       OP(nop, implied, 2, _),
    // A0
    OP(ldy, immediate, 3, r),  OP(lda, indx, 6, r),       OP(ldx, immediate, 3, r),  OP(nop, implied, 2, _),
    OP(ldy, zp, 3, r),         OP(lda, zp, 3, r),         OP(ldx, zp, 3, r),         OP(nop, implied, 2, _),
    OP(tay, implied, 2, _),    OP(lda, immediate, 3, r),  OP(tax, implied, 2, _),    OP(nop, implied, 2, _),
    OP(ldy, abs, 4, r),        OP(lda, abs, 4, r),        OP(ldx, abs, 4, r),        OP(nop, implied, 2, _),
    // B0
    OP(bcs, relative, 2, _),   OP(lda, indy, 5, r),       OP(lda, indzp, 3, r),      OP(nop, implied, 2, _),
    OP(ldy, zpx, 4, r),        OP(lda, zpx, 4, r),        OP(ldx, zpy, 4, r),        OP(nop, implied, 2, _),
    OP(clv, implied, 2, _),    OP(lda, absy, 4, r),       OP(tsx, implied, 2, _),    OP(nop, implied, 2, _),
    OP(ldy, absx, 4, r),       OP(lda, absx, 4, r),       OP(ldx, absy, 4, r),       OP(nop, implied, 2, _),
    // C0
    OP(cpy, immediate, 3, r),  OP(cmp, indx, 6, r),       OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(cpy, zp, 3, r),         OP(cmp, zp, 3, r),         OP(dec, zp, 5, m),         OP(nop, implied, 2, _),
    OP(iny, implied, 2, _),    OP(cmp, immediate, 3, r),  OP(dex, implied, 2, _),    OP(nop, implied, 2, _),
    OP(cpy, abs, 4, r),        OP(cmp, abs, 4, r),        OP(dec, abs, 6, m),        OP(nop, implied, 2, _),
    // D0
    OP(bne, relative, 2, _),   OP(cmp, indy, 5, r),       OP(cmp, indzp, 3, r),      OP(nop, implied, 2, _),
    OP(nop, implied, 2, _),    OP(cmp, zpx, 4, r),        OP(dec, zpx, 6, m),        OP(nop, implied, 2, _),
    OP(cld, implied, 2, _),    OP(cmp, absy, 4, r),       OP(phx, implied, 3, _),    OP(nop, implied, 2, _),
    OP(nop, implied, 2, _),    OP(cmp, absx, 4, r),       OP(dec, absx, 7, m),       OP(nop, implied, 2, _),
    // E0
    OP(cpx, immediate, 3, r),  OP(sbc, indx, 6, r),       OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(cpx, zp, 3, r),         OP(sbc, zp, 3, r),         OP(inc, zp, 5, m),         OP(nop, implied, 2, _),
    OP(inx, implied, 2, _),    OP(sbc, immediate, 3, r),  OP(nop, implied, 2, _),    OP(nop, implied, 2, _),
    OP(cpx, abs, 4, r),        OP(sbc, abs, 4, r),        OP(inc, abs, 6, m),        OP(nop, implied, 2, _),
    // F0
    OP(beq, relative, 2, _),   OP(sbc, indy, 5, r),       OP(sbc, indzp, 3, r),      OP(nop, implied, 2, _),
    OP(nop, implied, 2, _),    OP(sbc, zpx, 4, r),        OP(inc, zpx, 6, m),        OP(nop, implied, 2, _),
    OP(sed, implied, 2, _),    OP(sbc, absy, 4, r),       OP(plx, implied, 4, _),    OP(nop, implied, 2, _),
    OP(nop, implied, 2, _),    OP(sbc, absx, 4, r),       OP(inc, absx, 7, m),       OP(nop, implied, 2, _),
}};
// clang-format on

// The columns of the map that do not depend on the bus.
inline constexpr const std::array<OpcodeEntry, 256>& kOpcodeGrid = kOpcodeMap<NullBus>;

#undef OP

}  // namespace brimtock
