// SPDX-License-Identifier: MIT
// access.cpp - see access.h.
#include "access.h"

#include <random>

namespace rbs::serve {

namespace {

// Writes each of 4 random words as 8 hex digits, lowest four bits first, 32 characters in all: the
// word 0x1a2b comes out as "b2a10000".
std::string random_token() {
    std::random_device device;  // the system's random source (getrandom on Linux)
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        uint32_t word = device();
        for (int n = 0; n < 8; ++n, word >>= 4) token += hex[word & 15];
    }
    return token;
}

// The value of cookie `name` in a Cookie header ("a=1; b=2"), or "".
std::string cookie_value(const std::string& header, const std::string& name) {
    // For "a=1; b=2" and the name "b", the first pair is "a=1" and `at` moves to 3; the "; " is
    // skipped, and the pair from 5 gives "2".
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) ++at;
        const std::size_t end = std::min(header.find(';', at), header.size());
        const std::string pair = header.substr(at, end - at);
        // The size test comes first so that pair[name.size()] exists. The '=' test keeps
        // rbs_token_80 from matching the cookie rbs_token_8000.
        if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 &&
            pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        at = end;
    }
    return {};
}

void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(why + "\n", "text/plain; charset=utf-8");
}

}  // namespace

Access::Access(const std::string& host, int port)
    : token_(random_token()), cookie_("rbs_token_" + std::to_string(port)) {
    const std::string p = ":" + std::to_string(port);
    // An IPv6 address needs brackets in a URL, or its colons would run into the port's: "::1"
    // becomes "[::1]".
    shownHost_ = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (host == "127.0.0.1" || host == "::1" || host == "localhost") {
        hosts_ = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
    } else {
        hosts_ = {shownHost_ + p};
    }
    // Added only now, because hosts_ above appends the port to shownHost_ itself.
    shownHost_ += p;
}

std::string Access::url() const { return "http://" + shownHost_ + "/?token=" + token_; }

bool Access::tokenMatches(const std::string& given) const {
    // In time that does not depend on where the first difference is.
    unsigned difference = given.size() == token_.size() ? 0 : 1;
    // Runs over the whole of token_ whatever was given. Characters missing from a short value
    // count as 0, and a longer value is refused by the size test above alone.
    for (std::size_t i = 0; i < token_.size(); ++i)
        difference |= static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^
                      static_cast<unsigned char>(token_[i]);
    return difference == 0;
}

// Checks the Host first, then looks for the token in the URL, the Authorization header and the
// cookie. A wrong token in one place does not refuse the request if a later place holds the right
// one.
bool Access::admit(const httplib::Request& req, httplib::Response& res) const {
    const std::string host = req.get_header_value("Host");
    bool known = false;
    for (const std::string& h : hosts_) known = known || host == h;
    // get_header_value returns one value even when the header is repeated, so the count must be
    // exactly 1 for the comparison to speak for the whole request.
    if (req.get_header_value_count("Host") != 1 || !known) {
        refuse(res, 421, "this server answers to " + hosts_.front() + " only");
        return false;
    }
    const std::string bearer = "Bearer ";
    const std::string authorization = req.get_header_value("Authorization");
    if (req.has_param("token") && tokenMatches(req.get_param_value("token"))) {
        res.set_header("Set-Cookie",
                       cookie_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        return true;
    }
    // A header shorter than the prefix just compares unequal, so substr is reached only when the
    // prefix is there.
    if (authorization.compare(0, bearer.size(), bearer) == 0 &&
        tokenMatches(authorization.substr(bearer.size())))
        return true;
    if (tokenMatches(cookie_value(req.get_header_value("Cookie"), cookie_))) return true;
    refuse(res, 403,
           "the access token is missing or wrong: open the URL rbs serve printed, with its "
           "?token=");
    return false;
}

void Access::secure(httplib::Response& res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
                   "frame-ancestors 'none'; base-uri 'none'");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    // The first URL carries the token in its query, which a Referer header could otherwise pass
    // on.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
}

}  // namespace rbs::serve
