// SPDX-License-Identifier: MIT
// money.cpp - see money.h.
#include "decode/money.h"

#include <array>
#include <bit>

#include "decode/field_bytes.h"
#include "io/little_endian.h"
#include "output.h"

namespace {

constexpr int16_t kNullMoney = 32767;  // in word 1
constexpr int kDigitsStored = 2 * (kBcdSize - 1);

// Negation as a 16-bit word does it: -32768 stays -32768.
int16_t negate16(int16_t word) { return static_cast<int16_t>(-int{word}); }

// Packs the digits of words into out, as myitoBCD describes, counting leading zero digits.
struct DigitPacker {
    uint8_t* out;
    int leadingZeros = 0;
    int stored = 0;  // digits placed: digit i goes into byte 1 + i / 2, high nibble first

    // The digit is the truncated quotient cut to 8 bits, and the word keeps what that digit
    // leaves of it, cut to 16 bits. For a word of 0 to 9999 these are simply its decimal
    // digits; larger or negative words go through the same steps. The divisor is a constant
    // of each call site, so that no division is made.
    template <int Divisor>
    void digit(int& word) {
        if (stored == kDigitsStored) return;  // only 14 digits fit
        const auto digit = static_cast<uint8_t>(word / Divisor);
        word = static_cast<int16_t>(word - digit * Divisor);
        if (stored == 0 && digit == 0) {
            ++leadingZeros;
            return;
        }
        uint8_t& byte = out[1 + stored / 2];
        const int nibble = stored % 2 == 0 ? (digit << 4) & 0xFF : digit;
        byte = static_cast<uint8_t>(byte + nibble);
        ++stored;
    }
};

// The packed decimal of every word of four digits: 1234 is 0x1234.
constexpr std::array<uint16_t, 10000> kPackedWords = [] {
    std::array<uint16_t, 10000> table{};
    for (int w = 0; w < 10000; ++w)
        table[w] = static_cast<uint16_t>((w / 1000) << 12 | (w / 100 % 10) << 8 |
                                         (w / 10 % 10) << 4 | (w % 10));
    return table;
}();

bool four_digits(int16_t word) { return word >= 0 && word <= 9999; }

bool all_four_digits(int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    return four_digits(w0) && four_digits(w1) && four_digits(w2) && four_digits(w3);
}

int lead_base(bool negative) { return negative ? 0xB9 : 0x39; }

// The sign of an amount is that of its lowest word that is not zero. Words 0 and 1 decide
// together whenever either is not zero (either one negative makes the amount negative, so a
// field of mixed signs reads as it always has); only when both are zero, as in every
// multiple of 10^8 of the smallest unit, do words 2 and 3 give the sign.
bool is_negative(int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    if (w0 != 0 || w1 != 0) return w0 < 0 || w1 < 0;
    return w2 != 0 ? w2 < 0 : w3 < 0;
}

// The eight bytes of the RbsBcd of words of four digits each, as one number, byte 0 highest:
// the 16-digit string as one packed 64-bit number, its leading zero digits counted at once
// and the first 14 significant ones kept. The same bytes as the digit-by-digit steps of
// myitoBCD, which every other word takes.
uint64_t four_digit_image(int16_t w0, int16_t w1, int16_t w2, int16_t w3, int base) {
    const uint64_t packed = uint64_t{kPackedWords[w3]} << 48 | uint64_t{kPackedWords[w2]} << 32 |
                            uint64_t{kPackedWords[w1]} << 16 | kPackedWords[w0];
    const int leadingZeros = packed == 0 ? 16 : std::countl_zero(packed) / 4;
    const uint64_t significant = leadingZeros == 16 ? 0 : packed << (4 * leadingZeros);
    const auto lead = static_cast<uint8_t>(base + (13 - leadingZeros));
    return uint64_t{lead} << 56 | significant >> 8;
}

// Stored in one go: a host that reads the value at once then finds it in one store, not
// pieced together from eight.
void store_image(uint8_t out[kBcdSize], uint64_t image) {
    for (int i = 0; i < kBcdSize; ++i) out[i] = static_cast<uint8_t>(image >> (56 - 8 * i));
}

// Delivers the field of the four words as read, word 0 first. The words stay apart rather
// than in an array, so that the common field, four words of four digits, is worked out in
// registers without a round trip through memory.
int deliver_words(RbsProc* proc, int16_t w0, int16_t w1, int16_t w2, int16_t w3) {
    if (w1 == kNullMoney) {
        so_field(proc, nullptr);
        return 1;
    }
    const bool negative = is_negative(w0, w1, w2, w3);
    if (negative) {
        w0 = negate16(w0);
        w1 = negate16(w1);
        w2 = negate16(w2);
        w3 = negate16(w3);
    }
    std::array<uint8_t, kBcdSize> bcd{};
    if (all_four_digits(w0, w1, w2, w3)) {
        store_image(bcd.data(), four_digit_image(w0, w1, w2, w3, lead_base(negative)));
    } else {
        const int16_t words[kMoneyWords] = {w0, w1, w2, w3};
        myitoBCD(words, bcd.data(), negative ? 1 : 0, proc);
    }
    so_field(proc, bcd.data());
    return 0;
}

}  // namespace

int deliver_money(RbsProc* proc, const uint8_t* b) {
    const auto word = [b](int k) { return static_cast<int16_t>(le_u16(b + 2 * k)); };
    return deliver_words(proc, word(0), word(1), word(2), word(3));
}

int read_money(RbsProc* proc) {
    CharStream* const data = proc->work.dataFile;
    if (const uint8_t* b = VwCharTakeBuffered(data, 2 * kMoneyWords)) return deliver_money(proc, b);
    std::array<int16_t, kMoneyWords> words;
    for (int16_t& word : words) word = static_cast<int16_t>(fetch_word(data));
    return deliver_words(proc, words[0], words[1], words[2], words[3]);
}

int myitoBCD(const int16_t words[kMoneyWords], uint8_t out[kBcdSize], int16_t negative, RbsProc*) {
    const int base = lead_base(negative != 0);
    if (all_four_digits(words[0], words[1], words[2], words[3])) {
        store_image(out, four_digit_image(words[0], words[1], words[2], words[3], base));
        return 0;
    }

    DigitPacker packer{out};
    for (int k = kMoneyWords - 1; k >= 0; --k) {
        int word = words[k];
        packer.digit<1000>(word);
        packer.digit<100>(word);
        packer.digit<10>(word);
        packer.digit<1>(word);
    }
    const int leadingZeros = packer.leadingZeros;
    out[0] = static_cast<uint8_t>(base + (13 - leadingZeros));
    return 0;
}
