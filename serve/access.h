// SPDX-License-Identifier: MIT
// access.h - who may read the archive through rbs serve, and what every response carries.
//
// The server binds to loopback unless told otherwise, but loopback is shared by every local
// user and every web page the browser opens. So:
//   - each run makes an access token (128 random bits, in hex), printed in the URL; a request
//     must carry it as ?token=, as the cookie set after the first such request, or as
//     "Authorization: Bearer TOKEN" (scripts); anything else is 403;
//   - the Host header must name this server as it was bound (127.0.0.1, localhost, [::1] or
//     the --host address, with the port): a page of another site that a DNS name rebound to
//     127.0.0.1 sends its own name, and is refused (421);
//   - every response says no caching, no referrer, no framing, no sniffing, and a content
//     security policy that allows only this server's own style sheet, no scripts, no
//     plugins, forms that post only here.
// The cookie is named after the port (rbs_token_8000), so that servers on two ports of one
// machine do not replace each other's.
#ifndef RBS_SERVE_ACCESS_H
#define RBS_SERVE_ACCESS_H

#include <httplib.h>

#include <string>
#include <vector>

namespace rbs::serve {

class Access {
public:
    // host: the address bound; port: the port bound.
    Access(const std::string& host, int port);
    const std::string& token() const { return token_; }
    // The URL to print: http://HOST:PORT/?token=TOKEN.
    std::string url() const;
    // Whether req may be served; when not, res holds the refusal. Sets the cookie on a
    // request that brought the token in its URL.
    bool admit(const httplib::Request& req, httplib::Response& res) const;
    // The headers of every response.
    static void secure(httplib::Response& res);

private:
    bool tokenMatches(const std::string& given) const;
    std::string token_;
    std::string cookie_;  // its name
    std::string shownHost_;
    std::vector<std::string> hosts_;  // the Host values taken
};

}  // namespace rbs::serve

#endif  // RBS_SERVE_ACCESS_H
