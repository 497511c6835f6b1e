/*
 * Serves one HTTP/2 connection with libnghttp2. The connection's thread alone reads, writes and
 * calls the session; its callbacks gather each request into a Stream and, once the request has
 * ended, start a thread that computes the answer. That thread never touches the session: it queues
 * events under the mutex and rings the channel, and the connection's thread applies them before it
 * next flushes and reads. At the end the request threads are told to stop and joined before the
 * session is deleted.
 */
#include "http2_connection.h"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ascii.h"

namespace kestrel::sandbox {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMaxConcurrentStreams = 100;
// Bounds of one request, as the HTTP/1.1 path has them for a tunnel.
constexpr std::size_t kHeaderLimit = 64 << 10;
constexpr std::size_t kBodyLimit = 64 << 20;

// What a request's thread hands to the connection's thread, which alone
// touches the session.
struct Event {
  // A request's events are applied in the order posted: kHead comes before any kBody, kEnd says no
  // more bytes follow, and kDone says the thread has finished and can be joined.
  enum class Kind { kHead, kBody, kEnd, kReset, kDone } kind;
  std::int32_t stream = 0;
  HttpResponse head;
  std::string bytes;
};

// Lives from the request's first header frame until the stream closes, and is touched by the
// connection's thread alone. Once `dispatched` is set the request must not be written again, since
// it has been moved to its thread or refused. `sent` never exceeds the size of `out`.
struct Stream {
  HttpRequest request;
  std::size_t headerBytes = 0;
  bool dispatched = false;
  std::string out;  // the answer's body as far as it is known
  std::size_t sent = 0;
  bool complete = false;  // `out` is the whole body
  bool deferred = false;  // the session waits for more of `out`
};

// Headers that name a property of an HTTP/1.1 connection, which HTTP/2
// forbids in its header blocks.
bool connectionSpecific(std::string_view name) {
  for (const char* banned :
       {"connection", "keep-alive", "proxy-connection", "transfer-encoding", "upgrade"}) {
    // The comparison is exact, so the caller lowers the name first.
    if (name == banned) return true;
  }
  return false;
}

class Connection {
 public:
  Connection(Http2Channel& channel, const Http2Handlers& handlers,
             std::chrono::milliseconds idleLimit)
      : channel_(channel), handlers_(handlers), idleLimit_(idleLimit) {}

  Http2Ending serve() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return Http2Ending::kClosed;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &onBeginHeaders);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &onData);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &onFrame);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &onStreamClose);
    const int made = nghttp2_session_server_new(&session_, callbacks, this);
    // The session has its own copy of the callbacks, so this object can go whether or not the
    // session was made.
    nghttp2_session_callbacks_del(callbacks);
    if (made != 0) return Http2Ending::kClosed;

    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    // Starts the idle clock at once, so a client that never opens a stream also meets the limit.
    idleSince_ = Clock::now();
    const Http2Ending ending = run();

    {
      // Set under the lock, so a thread in pause() either sees the flag before it sleeps or is
      // already waiting when the notification comes.
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    // The threads use this object, the handlers and the channel, so they must be gone before
    // serve() returns. A handler still computing its answer is waited for; only the pauses are cut
    // short.
    for (auto& [id, worker] : workers_) worker.join();
    nghttp2_session_del(session_);
    return ending;
  }

 private:
  Http2Ending run() {
    std::array<std::uint8_t, 16384> buffer;
    for (;;) {
      // Events first, then the flush: what the request threads have queued is handed to the
      // session and sent before the read can block.
      applyEvents();
      if (!flush()) return Http2Ending::kClosed;
      // The session wants neither once it has been shut down and has nothing left to send.
      if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) {
        return Http2Ending::kClosed;
      }
      std::optional<Clock::time_point> deadline;
      // An open stream suspends the limit, however long its answer takes, and a limit of zero sets
      // no deadline.
      if (idleLimit_.count() > 0 && streams_.empty()) deadline = idleSince_ + idleLimit_;
      std::size_t got = 0;
      switch (channel_.read(buffer.data(), buffer.size(), got, deadline)) {
        case Http2Channel::Read::kRung:
          continue;
        case Http2Channel::Read::kClosed:
          return Http2Ending::kClosed;
        case Http2Channel::Read::kDeadline:
          // The last stream id tells the client which requests were taken up, so it knows what it
          // may send again elsewhere.
          nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE,
                                nghttp2_session_get_last_proc_stream_id(session_), NGHTTP2_NO_ERROR,
                                nullptr, 0);
          flush();
          return Http2Ending::kIdle;
        case Http2Channel::Read::kData:
          break;
      }
      // The callbacks below run inside this call, so new streams and request threads come into
      // being here.
      if (nghttp2_session_mem_recv(session_, buffer.data(), got) < 0) {
        flush();  // the GOAWAY the session queued for the client's fault
        return Http2Ending::kClosed;
      }
    }
  }

  bool flush() {
    for (;;) {
      const std::uint8_t* data = nullptr;
      const auto n = nghttp2_session_mem_send(session_, &data);
      if (n < 0) return false;
      if (n == 0) return true;
      // The bytes belong to the session and hold only until the next mem_send, so they are written
      // before the loop goes round.
      if (!channel_.write(data, static_cast<std::size_t>(n))) return false;
    }
  }

  // Request threads.

  void post(Event event) {
    {
      const std::lock_guard lock(mutex_);
      // After the end nobody applies events, so late ones are dropped and the channel is not rung.
      if (closed_) return;
      events_.push_back(std::move(event));
    }
    // Rung after the event is queued, so a reader woken by it finds the event.
    channel_.ring();
  }

  // Waits `delay`, or less when the connection ends; false then.
  bool pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // The flag is tested before the wait as well, so a pause begun after the end returns false at
    // once.
    return !changed_.wait_for(lock, delay, [this] { return closed_; });
  }

  void work(std::int32_t id, HttpRequest request) {
    Reply reply = handlers_.answer(request);
    deliver(id, reply);
    // Posted however deliver() ended, because the connection's thread joins this one on it;
    // nothing may be posted after it.
    post({Event::Kind::kDone, id, {}, {}});
  }

  // The reply's faults as HTTP/2 has them: where HTTP/1.1 would close the
  // connection, the stream is reset.
  void deliver(std::int32_t id, Reply& reply) {
    // A false pause means the connection is over, so returning without an end or a reset leaves no
    // client waiting.
    if (reply.delay.count() > 0 && !pause(reply.delay)) return;
    if (reply.drop == Fault::Drop::kBeforeHeaders) {
      post({Event::Kind::kReset, id, {}, {}});
      return;
    }
    // Taken out before the response is moved into the head event; from here on the body travels in
    // events of its own.
    std::string body = std::move(reply.response.body());
    post({Event::Kind::kHead, id, std::move(reply.response), {}});
    if (reply.trickleEvery.count() > 0) {
      // At least one byte, or the loop would not advance. Ten bytes in pieces of 4 go out as 4, 4
      // and 2, with a pause before each, the first included.
      const std::size_t piece = std::max<std::size_t>(reply.trickleBytes, 1);
      for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!pause(reply.trickleEvery)) return;
        post({Event::Kind::kBody, id, {}, body.substr(at, piece)});
      }
      post({Event::Kind::kEnd, id, {}, {}});
      // A trickled reply ends here, so the switches tested below have no effect on it.
      return;
    }
    if (reply.drop == Fault::Drop::kAfterHeaders || reply.truncateBody ||
        reply.stallAfterHeaders.count() > 0) {
      if (reply.truncateBody) post({Event::Kind::kBody, id, {}, body.substr(0, body.size() / 2)});
      if (reply.stallAfterHeaders.count() > 0 && !pause(reply.stallAfterHeaders)) return;
      post({Event::Kind::kReset, id, {}, {}});
      return;
    }
    post({Event::Kind::kBody, id, {}, std::move(body)});
    post({Event::Kind::kEnd, id, {}, {}});
  }

  // The connection's thread.

  void applyEvents() {
    std::deque<Event> events;
    {
      const std::lock_guard lock(mutex_);
      // The swap keeps the lock short: request threads can post while the batch is applied, and
      // what they add waits for the next round.
      events.swap(events_);
    }
    for (Event& event : events) apply(event);
  }

  void apply(Event& event) {
    // Handled before the stream is looked up, since the client may have closed the stream while
    // its thread still has to be joined. The join is brief: after queuing this event the thread
    // has little left but the ring.
    if (event.kind == Event::Kind::kDone) {
      auto worker = workers_.find(event.stream);
      if (worker != workers_.end()) {
        worker->second.join();
        workers_.erase(worker);
      }
      return;
    }
    auto found = streams_.find(event.stream);
    if (found == streams_.end()) return;  // the client has closed it
    Stream& stream = found->second;
    switch (event.kind) {
      case Event::Kind::kHead:
        respond(event.stream, event.head);
        return;
      case Event::Kind::kBody:
        stream.out += event.bytes;
        break;
      case Event::Kind::kEnd:
        stream.complete = true;
        break;
      case Event::Kind::kReset:
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, event.stream,
                                  NGHTTP2_INTERNAL_ERROR);
        return;
      case Event::Kind::kDone:
        return;
    }
    // A deferred body is not asked for again until it is resumed, so both new bytes and the end of
    // the body must wake it; otherwise the answer would hang.
    if (stream.deferred) {
      stream.deferred = false;
      nghttp2_session_resume_data(session_, event.stream);
    }
  }

  void respond(std::int32_t id, const HttpResponse& head) {
    std::vector<std::pair<std::string, std::string>> fields;
    // Pseudo-headers must come before the ordinary fields.
    fields.emplace_back(":status", std::to_string(head.result_int()));
    for (const auto& field : head) {
      std::string name = asciiLower(std::string(field.name_string()));
      if (connectionSpecific(name)) continue;
      fields.emplace_back(std::move(name), std::string(field.value()));
    }
    // The entries point into the strings of `fields`, so that vector must be complete before the
    // first is made. The session copies names and values on submission, so both vectors may end
    // with this call.
    std::vector<nghttp2_nv> nva;
    for (auto& [name, value] : fields) {
      nva.push_back({reinterpret_cast<std::uint8_t*>(name.data()),
                     reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                     NGHTTP2_NV_FLAG_NONE});
    }
    nghttp2_data_provider body{};
    // Given for an empty body too: readBody() then reports the end with no bytes.
    body.read_callback = &readBody;
    nghttp2_submit_response(session_, id, nva.data(), nva.size(), &body);
  }

  void dispatch(std::int32_t id, Stream& stream) {
    // Set before the request is moved out, so that trailers or data arriving later are ignored
    // instead of being written into it.
    stream.dispatched = true;
    try {
      workers_.emplace(id, std::thread([this, id, request = std::move(stream.request)]() mutable {
                         work(id, std::move(request));
                       }));
    } catch (const std::system_error&) {
      // No thread could be started. This code tells the client that the request was not processed
      // and may be retried.
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
    }
  }

  Stream* streamOf(std::int32_t id) {
    auto found = streams_.find(id);
    return found == streams_.end() ? nullptr : &found->second;
  }

  // libnghttp2's callbacks, on the connection's thread.

  static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<Connection*>(user);
    // Trailers arrive in a HEADERS frame as well, but in another category, and must not open a
    // second request.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Stream& stream = self->streams_[frame->hd.stream_id];
    // The routes answer in HTTP/1.1's terms; the version only shapes those.
    stream.request.version(11);
    if (self->handlers_.streamOpened) self->handlers_.streamOpened();
    return 0;
  }

  static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                      std::size_t nameSize, const std::uint8_t* value, std::size_t valueSize,
                      std::uint8_t, void* user) {
    auto* self = static_cast<Connection*>(user);
    Stream* stream = self->streamOf(frame->hd.stream_id);
    if (stream == nullptr || stream->dispatched) return 0;
    stream->headerBytes += nameSize + valueSize;
    // Names and values count together. This result makes the session reset the one stream and keep
    // the connection.
    if (stream->headerBytes > kHeaderLimit) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string_view n(reinterpret_cast<const char*>(name), nameSize);
    const std::string_view v(reinterpret_cast<const char*>(value), valueSize);
    if (n == ":method") {
      stream->request.method_string(v);
    } else if (n == ":path") {
      // Other pseudo-headers, such as :scheme and :authority, are not carried over into the
      // request.
      stream->request.target(v);
    } else if (!n.starts_with(":")) {
      stream->request.insert(n, v);
    }
    return 0;
  }

  static int onData(nghttp2_session* session, std::uint8_t, std::int32_t id,
                    const std::uint8_t* data, std::size_t size, void* user) {
    auto* self = static_cast<Connection*>(user);
    Stream* stream = self->streamOf(id);
    if (stream == nullptr || stream->dispatched) return 0;
    std::string& body = stream->request.body();
    // Written as a subtraction because the body never exceeds the limit, so it cannot wrap; a body
    // of exactly 64 MiB still passes.
    if (size > kBodyLimit - body.size()) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_REFUSED_STREAM);
      stream->dispatched = true;  // nothing more is read into it
      return 0;
    }
    body.append(reinterpret_cast<const char*>(data), size);
    return 0;
  }

  static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto* self = static_cast<Connection*>(user);
    const bool carriesRequest = frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
    // The end flag sits on HEADERS for a request without a body or with trailers, and otherwise on
    // the last DATA frame.
    if (!carriesRequest || (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) return 0;
    Stream* stream = self->streamOf(frame->hd.stream_id);
    if (stream != nullptr && !stream->dispatched) self->dispatch(frame->hd.stream_id, *stream);
    return 0;
  }

  static int onStreamClose(nghttp2_session*, std::int32_t id, std::uint32_t, void* user) {
    auto* self = static_cast<Connection*>(user);
    // The request's thread may still be running; its later events find no stream and are dropped,
    // and its entry in workers_ stays until kDone.
    self->streams_.erase(id);
    if (self->streams_.empty()) self->idleSince_ = Clock::now();
    return 0;
  }

  static ssize_t readBody(nghttp2_session*, std::int32_t id, std::uint8_t* out, std::size_t size,
                          std::uint32_t* flags, nghttp2_data_source*, void* user) {
    auto* self = static_cast<Connection*>(user);
    Stream* stream = self->streamOf(id);
    if (stream == nullptr) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::size_t n = std::min(size, stream->out.size() - stream->sent);
    std::memcpy(out, stream->out.data() + stream->sent, n);
    stream->sent += n;
    // Everything known has been copied. If the body is complete, the end goes out with these last
    // bytes. If not, any bytes are returned as usual, and only a call that finds none defers until
    // apply() resumes the stream.
    if (stream->sent == stream->out.size()) {
      if (stream->complete) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
      } else if (n == 0) {
        stream->deferred = true;
        return NGHTTP2_ERR_DEFERRED;
      }
    }
    return static_cast<ssize_t>(n);
  }

  Http2Channel& channel_;
  const Http2Handlers& handlers_;
  const std::chrono::milliseconds idleLimit_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Stream> streams_;       // open ones
  std::map<std::int32_t, std::thread> workers_;  // answering ones
  Clock::time_point idleSince_;                  // when the last stream closed

  // Guards events_ and closed_, the state shared with the request threads; the session and both
  // maps belong to the connection's thread and need no lock.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> events_;
  bool closed_ = false;
};

}  // namespace

Http2Ending serveHttp2(Http2Channel& channel, const Http2Handlers& handlers,
                       std::chrono::milliseconds idleLimit) {
  // The temporary object lives until serve() returns, and by then the threads that point to it
  // have been joined.
  return Connection(channel, handlers, idleLimit).serve();
}

}  // namespace kestrel::sandbox
