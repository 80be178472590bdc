// money.cpp - see money.h.
#include "decode/money.h"

#include <array>

#include "decode/field_bytes.h"
#include "output.h"

namespace {

constexpr int16_t kNullMoney = 32767;  // in word 1
constexpr int kDigitsStored = 2 * (kBcdSize - 1);

// Negation as a 16-bit word does it: -32768 stays -32768.
int16_t negate16(int16_t word) { return static_cast<int16_t>(-int{word}); }

}  // namespace

int read_money(RbsProc* proc) {
    std::array<int16_t, kMoneyWords> words;
    for (int16_t& word : words) word = static_cast<int16_t>(fetch_word(proc->work.dataFile));
    std::array<uint8_t, kBcdSize> bcd{};

    if (words[1] == kNullMoney) {
        so_field(proc, nullptr);
        return 1;
    }
    const bool negative = words[0] < 0 || words[1] < 0;
    if (negative)
        for (int16_t& word : words) word = negate16(word);

    myitoBCD(words.data(), bcd.data(), negative ? 1 : 0, proc);
    so_field(proc, bcd.data());
    return 0;
}

int myitoBCD(const int16_t words[kMoneyWords], uint8_t out[kBcdSize], int16_t negative,
             RbsProc*) {
    static constexpr int kDivisors[] = {1000, 100, 10, 1};
    int leadingZeros = 0;
    int stored = 0;  // digits placed: digit i goes into byte 1 + i / 2, high nibble first
    for (int k = kMoneyWords - 1; k >= 0; --k) {
        int word = words[k];
        for (const int divisor : kDivisors) {
            if (stored == kDigitsStored) break;  // only 14 digits fit
            // The digit is the truncated quotient cut to 8 bits, and the word keeps what that
            // digit leaves of it, cut to 16 bits. For a word of 0 to 9999 these are simply its
            // decimal digits; larger or negative words go through the same steps.
            const auto digit = static_cast<uint8_t>(word / divisor);
            word = static_cast<int16_t>(word - digit * divisor);
            if (stored == 0 && digit == 0) {
                ++leadingZeros;
                continue;
            }
            uint8_t& byte = out[1 + stored / 2];
            const int nibble = stored % 2 == 0 ? (digit << 4) & 0xFF : digit;
            byte = static_cast<uint8_t>(byte + nibble);
            ++stored;
        }
    }
    const int base = negative != 0 ? 0xB9 : 0x39;
    out[0] = static_cast<uint8_t>(base + (13 - leadingZeros));
    return 0;
}
