// Feeds arbitrary bytes to the server's request reader as one connection's stream: heads are taken
// one after another as a connection takes them, each with its body. Whatever it reads keeps the
// bounds it promises (a head within 16 KiB, a body within the limit and exactly as long as declared,
// a method of capital letters, a target starting with /, header names without spaces or colons), a
// refusal has a status of the 4xx kind and a message, and the stream is used up in order.
#include "tools/community-server/HttpLayer.h"

#include "testsupport/FuzzTarget.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdint>

namespace {

constexpr const char* target = "http_request_fuzz";
constexpr qsizetype maximumBody = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using community_server::HttpServer;
    using community_server::RequestHead;
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype at = 0;
    while (at < stream.size()) {
        // A connection looks at no more than a head's worth at once.
        const QByteArrayView window = QByteArrayView(stream).sliced(at).first(std::min<qsizetype>(stream.size() - at, HttpServer::maximumHead + 4));
        const RequestHead head = HttpServer::readHead(window, maximumBody);
        if (head.outcome == RequestHead::Outcome::incomplete) {
            if (window.size() > HttpServer::maximumHead) vlfuzz::fail(target, "a head over the limit was left waiting");
            break;
        }
        if (head.outcome == RequestHead::Outcome::refused) {
            if (head.status < 400 || head.status > 499 || head.message == nullptr)
                vlfuzz::fail(target, "a refusal without a client error", std::to_string(head.status));
            break;
        }
        if (head.size <= 4 || head.size > HttpServer::maximumHead + 4 || head.size > window.size())
            vlfuzz::fail(target, "a head's size is out of its bounds", std::to_string(head.size));
        if (!window.first(head.size).endsWith("\r\n\r\n"))
            vlfuzz::fail(target, "a head does not end at its blank line");
        if (head.length < 0 || head.length > maximumBody)
            vlfuzz::fail(target, "a body's length is out of bounds", std::to_string(head.length));
        if (head.method.isEmpty()) vlfuzz::fail(target, "a request without a method");
        for (char c : head.method)
            if (c < 'A' || c > 'Z') vlfuzz::fail(target, "a method of other than capital letters", head.method.toStdString());
        if (!head.target.startsWith('/')) vlfuzz::fail(target, "a target not starting with /", head.target.toStdString());
        for (const auto& [name, value] : head.headers) {
            if (name.isEmpty() || name.contains(' ') || name.contains('\t') || name.contains(':'))
                vlfuzz::fail(target, "a header name with a space or colon", name.toStdString());
            if (value != value.trimmed()) vlfuzz::fail(target, "a header value kept its surrounding space");
        }
        if (head.upgrade && (head.method != "GET" || head.length != 0))
            vlfuzz::fail(target, "an upgrade other than a GET without a body");
        // What the server makes of the target: a URL whose path and query it reads.
        const QUrl url = QUrl::fromEncoded(head.target, QUrl::TolerantMode);
        const QString path = url.path();
        const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        static_cast<void>(path);
        static_cast<void>(items);
        if (head.upgrade) break; // the rest belongs to the WebSocket
        at += head.size + head.length;
        if (at > stream.size()) break; // the body is still coming
    }
    return 0;
}
