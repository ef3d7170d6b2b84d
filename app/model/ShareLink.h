// A sound as a web link: the link carries the whole patch text, compressed as raw DEFLATE and written
// in URL-safe Base64 without padding, in its fragment ("https://vellora.app/app/#p=…"). Pasting the
// link, its bare payload ("p=…") or the patch text itself gives the text back. Links come from
// anyone: decoding is strict and the inflated text is capped. Free functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// The site that share links point at (scheme and host, nothing after).
inline constexpr std::string_view shareSite = "https://vellora.app";
// The most bytes a shared text may inflate to: the largest sound file the library reads. A longer
// stream gives nothing, so a small link never expands into gigabytes.
inline constexpr std::size_t maxSharedTextBytes = 4'194'304;
// What the command that opens a shared sound answers when sharedText gives nothing.
inline constexpr std::string_view notASharedSound = "That isn't a Vellora link or a sound's text.";

// The share link of a patch text (UTF-8): the site, "/app/#p=" and the payload. None only when
// compression fails.
std::optional<std::string> shareLink(std::string_view text);

// The patch text in what the user pasted, trimmed of white space at both ends first: after the first
// "#p=" anywhere (a link from any site), after a leading "p=", or the trimmed input itself when it
// holds both "=" and "(" (a patch text). The payload ends at white space or "&". None for any other
// input, bad Base64, a broken or over-long DEFLATE stream, or invalid UTF-8 (pasted or decoded);
// otherwise the text exactly as decoded.
std::optional<std::string> sharedText(std::string_view input);

} // namespace vl
