// Feeds arbitrary text to the live chat's frame reader. A frame it takes has a topic and a ref short
// enough to echo (so that a reply stays small whatever the client sent), a ref that is a text, a
// number or null, and reads back with the same topic, event and ref when written again.
#include "tools/community-server/Realtime.h"

#include "testsupport/FuzzTarget.h"

#include <QJsonDocument>

#include <cstdint>

namespace {

constexpr const char* target = "realtime_frame_fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using community_server::RealtimeHub;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<RealtimeHub::Frame> frame = RealtimeHub::readFrame(text);
    if (!frame) return 0;
    if (frame->topic.size() > RealtimeHub::maximumTopic) vlfuzz::fail(target, "a topic over the limit was taken");
    const QJsonValue& ref = frame->ref;
    if (!(ref.isNull() || ref.isDouble() || ref.isString())) vlfuzz::fail(target, "a ref that is neither text, number nor null");
    if (ref.isString() && ref.toString().size() > RealtimeHub::maximumRef) vlfuzz::fail(target, "a ref over the limit was taken");
    // The reply echoes the topic and the ref: it stays small.
    const QByteArray reply = QJsonDocument(QJsonObject{{QStringLiteral("topic"), frame->topic},
                                                       {QStringLiteral("event"), QStringLiteral("phx_reply")},
                                                       {QStringLiteral("payload"), QJsonObject{}},
                                                       {QStringLiteral("ref"), ref}})
                                 .toJson(QJsonDocument::Compact);
    if (reply.size() > 6 * (RealtimeHub::maximumTopic + RealtimeHub::maximumRef) + 256)
        vlfuzz::fail(target, "a reply grew past its bound", std::to_string(reply.size()));
    const QString again = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("topic"), frame->topic},
                                                                       {QStringLiteral("event"), frame->event},
                                                                       {QStringLiteral("payload"), frame->payload},
                                                                       {QStringLiteral("ref"), ref}})
                                                .toJson(QJsonDocument::Compact));
    const std::optional<RealtimeHub::Frame> reread = RealtimeHub::readFrame(again);
    if (!reread || reread->topic != frame->topic || reread->event != frame->event ||
        (ref.isString() && reread->ref != ref))
        vlfuzz::fail(target, "a frame read differently when written again", again.toStdString());
    return 0;
}
