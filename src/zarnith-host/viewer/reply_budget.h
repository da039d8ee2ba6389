// A bound on the bytes of replies made and not yet sent, server-wide. A reply is held until its
// client has read it or its connection closes, so clients that ask for large replies and never
// read them would otherwise hold as much memory as they ask for (a plane reply on the largest grid
// is some 400 MB). A route that makes a large reply first asks for a hold on its size; the reply
// keeps the hold until it is sent or dropped. When no hold is to be had, the route answers
// ServerBusy (503), which the page retries.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <memory>

namespace zarnith_host::viewer {

// Room for one reply of the largest grid (its colour, IDs and matte: 384 MB) and a matte rendered
// on that grid (128 MB).
inline constexpr size_t MaxReplyBytesInFlight = size_t(512) << 20;

class ReplyHold {
public:
    ReplyHold() = default;
    ~ReplyHold(); // gives the bytes back
    ReplyHold(const ReplyHold&) = delete;
    ReplyHold& operator=(const ReplyHold&) = delete;

private:
    friend std::shared_ptr<const ReplyHold> HoldReplyBytes(size_t bytes);
    size_t bytes_ = 0;
};

// A hold on `bytes`, or null when they would take the bytes held past MaxReplyBytesInFlight. A
// reply larger than the whole bound is held when nothing else is, so that every reply can be
// made.
std::shared_ptr<const ReplyHold> HoldReplyBytes(size_t bytes);

} // namespace zarnith_host::viewer
