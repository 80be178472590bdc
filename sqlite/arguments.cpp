// SPDX-License-Identifier: MIT
// arguments.cpp - see arguments.h.
#include "arguments.h"

#include <charconv>

#include "value_options.h"

namespace rbs::sqlite {

// Turns the words of a CREATE VIRTUAL TABLE or an rbs_attach call into an Arguments. Positional
// words come first; each later word is split into name and value, and the value is unquoted,
// checked and stored in its field. A word that fits nowhere throws ArgumentError with the text the
// user sees. unquote trims blanks and then strips one matching pair of quotes; a word without such
// a pair comes back trimmed and otherwise as it was.
std::string unquote(std::string_view word) {
    while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
    if (word.size() < 2) return std::string(word);
    const char open = word.front();
    // Only '[' closes with a different character, and only inside brackets is a doubled closing
    // character left as two.
    const char close = open == '[' ? ']' : open;
    if ((open != '\'' && open != '"' && open != '`' && open != '[') || word.back() != close)
        return std::string(word);
    std::string out;
    for (std::size_t i = 1; i + 1 < word.size(); ++i) {
        out += word[i];
        // Skips the second of a doubled quote, so 'it''s' gives it's. The test i + 2 < size keeps
        // the closing quote from being taken as half of a pair.
        if (word[i] == close && close != ']' && i + 2 < word.size() && word[i + 1] == close) ++i;
    }
    return out;
}

namespace {

// The whole value must be digits that fit T: "16x" stops short of the end, and 70000 for a
// uint16_t fails inside from_chars before the range is looked at.
template <typename T>
T number(const std::string& name, const std::string& value, T low, T high) {
    T n{};
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (error != std::errc() || end != value.data() + value.size() || n < low || n > high) {
        throw ArgumentError(name + " takes a number from " + std::to_string(low) + " to " +
                            std::to_string(high) + ", not '" + value + "'");
    }
    return n;
}

// setValueOption, its refusals as the module's.
bool setOption(rbs::ValueSettings& settings, const std::string& name, const std::string& value) {
    try {
        return rbs::setValueOption(settings, name, value);
    } catch (const rbs::OptionError& e) {
        throw ArgumentError(e.what());
    }
}

}  // namespace

Arguments parseArguments(const std::vector<std::string>& words, ArgumentsOf of) {
    const bool attach = of == ArgumentsOf::Attach;
    Arguments a;
    const std::size_t positional = attach ? 1 : 2;
    if (words.size() < positional || words[0].find('=') != std::string::npos ||
        (!attach && words[1].find('=') != std::string::npos)) {
        throw ArgumentError(attach ? "rbs_attach takes the database first: rbs_attach('DB', ...)"
                                   : "rbs takes the database and a table first: "
                                     "USING rbs('DB', 'TABLE', ...)");
    }
    a.db = words[0];
    if (!attach) a.table = words[1];
    rbs::ValueSettings settings;
    for (std::size_t i = positional; i < words.size(); ++i) {
        const std::string& word = words[i];
        const auto equals = word.find('=');
        if (equals == std::string::npos)
            throw ArgumentError("options are name=value, not '" + word + "'");
        std::string name = word.substr(0, equals);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        const std::string value = unquote(std::string_view(word).substr(equals + 1));
        if (setOption(settings, name, value)) {
            // A value option (value_options.h).
        } else if (name == "non_finite") {
            if (value != "null" && value != "text")
                throw ArgumentError("non_finite: null or text, not '" + value + "'");
            a.nonFinite = value == "text" ? NonFinite::Text : NonFinite::Null;
        } else if (name == "type") {
            a.open.fileId = number<uint16_t>(name, value, 1, 65535);
        } else if (name == "filter") {
            a.open.filterPath = value;
        } else if (name == "index" && !attach) {
            a.index = number<std::size_t>(name, value, 1, SIZE_MAX);
            continue;  // rbs_attach's own choice, not handed on
        } else if (name == "schema" && attach) {
            a.schema = value;
            continue;
        } else {
            throw ArgumentError("unknown option '" + name +
                                "' (encoding, dates, date_format, time_format, currency_digits, "
                                "drop_nul, strict, non_finite, type, filter" +
                                (attach ? ", schema)" : ")"));
        }
        a.options.emplace_back(name, value);
    }
    try {
        rbs::settleDates(settings.values, settings.rawDates);
    } catch (const rbs::OptionError& e) {
        throw ArgumentError(e.what());
    }
    a.encoding = settings.encoding;
    a.values = settings.values;
    a.strict = settings.strict;
    return a;
}

}  // namespace rbs::sqlite
