#include "server/http/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <limits>
#include <list>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "server/http/date_header.h"
#include "server/http/file_send.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "server/http/transfer_coding.h"
#include "server/system/platform.h"

namespace kitbay {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Bytes of a streamed body taken from the socket per read.
constexpr std::size_t stream_piece = 256 * 1024;
// What a lingering close reads per call, and drops.
constexpr std::size_t drain_piece = 16 * 1024;
constexpr std::uint64_t no_limit = std::numeric_limits<std::uint64_t>::max();

class Connection;

struct Shared {
    Shared(const Router& r, ServerLimits l, FileSenderMaker f, AwakeSwitch awake)
        : router(r), limits(l), file_sender(std::move(f)), transfers(std::move(awake)) {}

    const Router& router;
    ServerLimits limits;
    FileSenderMaker file_sender;
    // Downloads and uploads running: the system stays awake while there are any.
    KeepAwake transfers;
    // Connections whose socket is open, the idle ones included.
    std::size_t open_connections = 0;
    // Connections waiting for a request of which no byte has arrived yet,
    // the longest-waiting first: they give way when the cap is reached.
    std::list<Connection*> idle;
    DateHeader date;
    // Where deferred answers are made; null once the server is gone.
    asio::thread_pool* workers = nullptr;
    // Large JSON bodies are parsed here, on the workers, one at a time: a
    // client posting big bodies back to back costs one core and one body's
    // worth of memory, however many connections it opens.
    std::optional<asio::strand<asio::thread_pool::executor_type>> json_lane;
    std::atomic<bool> stopping{false};
    // The flags of deferred work that ends with its client, so that a stop sets them too.
    std::list<std::shared_ptr<std::atomic<bool>>> client_bound_work;
};

// Called first by every piece of work on a worker thread.
void as_worker_thread() {
    thread_local bool lowered = false;
    if (lowered) return;
    platform::lower_thread_priority();
    lowered = true;
}

bool is_parse_error(const error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Shared> shared)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), shared_(std::move(shared)),
          buffer_(shared_->limits.header_limit) {
        ++shared_->open_connections;
        error_code ec;
        auto endpoint = socket_.remote_endpoint(ec);
        if (!ec) peer_ = endpoint.address().to_string();
        // A file's answer goes out as its header, then its bytes: without
        // this the bytes of a small file wait for the client's delayed
        // acknowledgement of the header, some 40 ms per download.
        socket_.set_option(tcp::no_delay(true), ec);
    }

    ~Connection() { release_slot(); }

    void start() { read_header(); }

    // Whether this connection may be closed to make room for a new client:
    // it waits for a request and nothing of one has come, not even bytes the
    // service thread has yet to pick up.
    bool can_give_way() {
        error_code ec;
        return idle_place_ && socket_.available(ec) == 0 && !ec;
    }

    void give_way() { close(); }

private:
    template <class Body>
    struct Pending {
        explicit Pending(http::response<Body>&& m) : message(std::move(m)), serializer(message) {}
        http::response<Body> message;
        http::response_serializer<Body> serializer;
    };

    // What follows an answer on this connection.
    enum class After { next_request, close, linger };

    // --- Deadlines: one timer; progress only moves the deadline on. ---

    void set_deadline(std::chrono::milliseconds allowed) {
        deadline_ = Clock::now() + allowed;
        if (waiting_ && timer_.expiry() <= deadline_) return;  // the running wait looks again when it fires
        timer_.expires_at(deadline_);
        wait_for_deadline();
    }

    void wait_for_deadline() {
        waiting_ = true;
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec == asio::error::operation_aborted) return;  // replaced by a nearer deadline, or closed
            self->waiting_ = false;
            if (self->closed_) return;
            if (Clock::now() < self->deadline_) {
                self->timer_.expires_at(self->deadline_);
                return self->wait_for_deadline();
            }
            self->close();
        });
    }

    // --- Idle connections: they hold no request, so they give way first. ---

    void enter_idle() {
        if (!idle_place_) idle_place_ = shared_->idle.insert(shared_->idle.end(), this);
    }

    void leave_idle() {
        if (!idle_place_) return;
        shared_->idle.erase(*idle_place_);
        idle_place_.reset();
    }

    // Counted out when the socket closes, so that the slot is free at once,
    // not when the last pending operation lets go of the connection.
    void release_slot() {
        leave_idle();
        if (!holds_slot_) return;
        holds_slot_ = false;
        --shared_->open_connections;
    }

    // --- The header, and admission on it. ---

    void read_header() {
        ctx_.reset();
        route_ = nullptr;
        sink_.reset();
        request_ = {};
        header_parser_.emplace();
        header_parser_->header_limit(static_cast<std::uint32_t>(shared_->limits.header_limit));
        // The route decides what body it takes, once admission has found it.
        // (Beast 1.74 compares a declared length against an unset limit as
        // over it, so "no limit" is the largest number.)
        header_parser_->body_limit(no_limit);
        header_bytes_ = 0;
        set_deadline(shared_->limits.header_timeout);
        // A pipelined request may already be in the buffer.
        if (buffer_.size() > 0) return parse_header();
        read_header_bytes();
    }

    void read_header_bytes() {
        if (header_bytes_ == 0 && buffer_.size() == 0) enter_idle();
        const std::size_t room = beast::read_size(buffer_, buffer_.max_size());
        socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](error_code ec, std::size_t got) {
            self->leave_idle();
            if (ec) return self->close();
            self->buffer_.commit(got);
            self->parse_header();
        });
    }

    // The parser takes complete lines as they come and frees their room in
    // the buffer, and its own limit only sees what is left: so the header's
    // size is counted here, across reads.
    void parse_header() {
        error_code ec;
        const std::size_t used = header_parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        header_bytes_ += used;
        const std::size_t limit = shared_->limits.header_limit;
        if (ec == http::error::need_more) {
            // What is unparsed belongs to the header too, and at least one byte is yet to come.
            if (header_bytes_ + buffer_.size() >= limit) return refuse(http::status::request_header_fields_too_large);
            return read_header_bytes();
        }
        if (!ec && header_bytes_ > limit) return refuse(http::status::request_header_fields_too_large);
        on_header(ec);
    }

    void on_header(error_code ec) {
        if (ec == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
        // The parser stops at the conflicting line, which stays in the buffer.
        if (ec == http::error::bad_transfer_encoding)
            return refuse(conflicting_transfer_coding_refusal(header_parser_->get(), buffered_text()));
        if (ec) return refuse(http::status::bad_request);
        // Before routing: a body we cannot frame ends the connection, whatever the route.
        if (auto refusal = framing_refusal()) return refuse(*refusal);

        request_.base() = header_parser_->get().base();
        ctx_.emplace(RequestContext{request_, peer_});
        Admission admission = shared_->router.admit(*ctx_);
        if (!admission.route) {
            // A refused body is never read: no 100 Continue, nothing stored.
            const After after = body_pending() ? After::linger
                                : request_.keep_alive() ? After::next_request
                                                        : After::close;
            return respond(std::move(*admission.refusal), after);
        }
        route_ = admission.route;
        if (header_parser_->is_done()) return run_handler();

        const BodyPolicy& policy = route_->body;
        if (policy.kind == BodyPolicy::Kind::stream) return start_stream();
        if (auto length = header_parser_->content_length()) {
            if (*length > policy.limit) return refuse(http::status::payload_too_large);
            return read_body_of_length(static_cast<std::size_t>(*length));
        }
        string_parser_.emplace(std::move(*header_parser_));
        string_parser_->body_limit(policy.limit);
        use_whole_buffer();
        set_deadline(shared_->limits.body_timeout);
        continue_then([self = shared_from_this()] { self->read_string_body(); });
    }

    std::optional<http::status> framing_refusal() const {
        const auto& header = header_parser_->get();
        if (auto refusal = transfer_coding_refusal(header)) return refusal;
        // Chunked alone, as we read it, must be what the parser frames the body by.
        if (header.count(http::field::transfer_encoding) > 0 && !header_parser_->chunked())
            return http::status::bad_request;
        return std::nullopt;
    }

    std::string_view buffered_text() const {
        return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
    }

    // Whether the request still has body bytes that nobody has read.
    bool body_pending() const { return header_parser_ && header_parser_->is_header_done() && !header_parser_->is_done(); }

    // curl and other clients wait for this before sending a large body; it
    // goes only to requests that were admitted.
    template <class Next>
    void continue_then(Next next) {
        if (!beast::iequals(request_[http::field::expect], "100-continue")) return next();
        auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, request_.version());
        http::async_write(socket_, *go_on, [self = shared_from_this(), go_on, next](error_code ec, std::size_t) {
            if (ec) return self->close();
            next();
        });
    }

    // Beast reads no more than the buffer's free capacity (at least 512 bytes)
    // per call: without room, a large body costs a system call per 512 bytes,
    // each waiting its turn behind the other clients' handlers.
    void use_whole_buffer() { buffer_.reserve(buffer_.max_size()); }

    // --- A JSON body, in memory up to the route's limit, within one deadline. ---

    // A body of known length needs no parser: it goes straight into the
    // request, each read taking all the system holds (up to a piece) rather
    // than what the connection's buffer has room for. The body grows with
    // what arrived, never to the declared length ahead of the bytes: a
    // client that only declares a megabyte holds no megabyte.
    void read_body_of_length(std::size_t length) {
        header_parser_.reset();
        auto& body = request_.body();
        body.reserve(length);
        const std::size_t held = std::min(buffer_.size(), length);
        body.assign(static_cast<const char*>(buffer_.data().data()), held);
        buffer_.consume(held);
        set_deadline(shared_->limits.body_timeout);
        continue_then([self = shared_from_this(), length] { self->read_body_rest(length); });
    }

    void read_body_rest(std::size_t length) {
        auto& body = request_.body();
        const std::size_t have = body.size();
        if (have == length) return parse_then_run_handler();
        const std::size_t room = std::min(length - have, stream_piece);
        body.resize(have + room);
        socket_.async_read_some(asio::buffer(body.data() + have, room),
                                [self = shared_from_this(), length, have](error_code ec, std::size_t got) {
                                    if (ec) return self->close();
                                    self->request_.body().resize(have + got);
                                    self->read_body_rest(length);
                                });
    }

    // A chunked body, through the parser.

    void read_string_body() {
        http::async_read(socket_, buffer_, *string_parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec == http::error::body_limit) return self->refuse(http::status::payload_too_large);
            if (ec && is_parse_error(ec)) return self->refuse(http::status::bad_request);
            if (ec) return self->close();
            self->request_.body() = std::move(self->string_parser_->get().body());
            self->string_parser_.reset();
            self->parse_then_run_handler();
        });
    }

    // Nothing is read from the connection while the body is parsed, so the
    // worker is the only one looking at the request.
    void parse_then_run_handler() {
        if (!shared_->workers || !shared_->json_lane || !parses_json_body_ahead(request_)) return run_handler();
        deadline_ = Clock::time_point::max();
        asio::post(*shared_->json_lane, [self = shared_from_this(), executor = socket_.get_executor()]() mutable {
            as_worker_thread();
            auto parsed = parse_json_body_ahead(self->request_);
            asio::post(executor, [self = std::move(self), parsed = std::move(parsed)]() mutable {
                self->ctx_->parsed_body = std::move(parsed);
                self->run_handler();
            });
        });
    }

    // --- A streamed body, piece by piece into the route's sink. ---

    void start_stream() {
        try {
            sink_ = route_->body.sink(*ctx_);
        } catch (...) {
            return fail_stream(std::current_exception());
        }
        transfer_ = shared_->transfers.hold();
        stream_parser_.emplace(std::move(*header_parser_));
        stream_parser_->body_limit(no_limit);  // the disk is the limit
        piece_.resize(stream_piece);
        if (auto length = stream_parser_->content_length()) {
            // A body of known length needs no parser: it goes from the socket
            // straight into the piece, and one read takes all the system holds
            // (up to the piece), not what the connection's buffer has room for.
            body_left_ = *length;
            return continue_then([self = shared_from_this()] { self->take_buffered_body(); });
        }
        use_whole_buffer();
        continue_then([self = shared_from_this()] { self->read_stream_piece(); });
    }

    // Whether the sink asked the connection to wait; `then` continues once it caught up.
    bool sink_busy(bool finishing, void (Connection::*then)()) {
        return sink_->busy(finishing, [self = shared_from_this(), then] { ((*self).*then)(); });
    }

    // A chunked body, through the parser and the connection's buffer.
    void read_stream_piece() {
        if (sink_busy(false, &Connection::read_stream_piece)) return;
        auto& body = stream_parser_->get().body();
        body.data = piece_.data();
        body.size = piece_.size();
        set_deadline(shared_->limits.stall_timeout);
        http::async_read_some(socket_, buffer_, *stream_parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            self->on_stream_piece(ec);
        });
    }

    void on_stream_piece(error_code ec) {
        if (ec == http::error::need_buffer) ec = {};
        if (ec) {
            sink_.reset();  // a cut-off body leaves nothing behind
            if (is_parse_error(ec)) return refuse(http::status::bad_request);
            return close();
        }
        const std::size_t got = piece_.size() - stream_parser_->get().body().size;
        if (got > 0 && !store_piece(piece_.data(), got)) return;
        if (!stream_parser_->is_done()) return read_stream_piece();
        finish_stream();
    }

    // The body's first bytes may have come with the header.
    void take_buffered_body() {
        const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), *body_left_));
        if (held > 0) {
            *body_left_ -= held;
            if (!store_piece(static_cast<const char*>(buffer_.data().data()), held)) return;
            buffer_.consume(held);
        }
        read_body_piece();
    }

    void read_body_piece() {
        if (*body_left_ == 0) return finish_stream();
        if (sink_busy(false, &Connection::read_body_piece)) return;
        set_deadline(shared_->limits.stall_timeout);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(piece_.size(), *body_left_));
        socket_.async_read_some(asio::buffer(piece_.data(), wanted),
                                [self = shared_from_this()](error_code ec, std::size_t got) {
                                    if (ec) {
                                        self->sink_.reset();  // a cut-off body leaves nothing behind
                                        return self->close();
                                    }
                                    *self->body_left_ -= got;
                                    if (!self->store_piece(self->piece_.data(), got)) return;
                                    self->read_body_piece();
                                });
    }

    // Hands a piece to the sink; false when the sink failed and the answer is on its way.
    bool store_piece(const char* data, std::size_t size) {
        try {
            sink_->write(std::string_view(data, size));
        } catch (...) {
            fail_stream(std::current_exception());
            return false;
        }
        return true;
    }

    void finish_stream() {
        if (sink_busy(true, &Connection::finish_stream)) return;
        try {
            sink_->finish();
        } catch (...) {
            return fail_stream(std::current_exception());
        }
        stream_parser_.reset();
        body_left_.reset();
        piece_ = {};
        transfer_.reset();
        ctx_->body_sink = sink_.get();
        run_handler();
    }

    // Whether every byte of the streamed body has been read.
    bool stream_read_whole() const {
        if (body_left_) return *body_left_ == 0;
        return stream_parser_ && stream_parser_->is_done();
    }

    void fail_stream(std::exception_ptr error) {
        sink_.reset();
        transfer_.reset();
        piece_ = {};
        Response answer = server_answer(http::status::bad_request);
        try {
            std::rethrow_exception(error);
        } catch (const MalformedBody&) {
        } catch (...) {
            answer = Router::failure(*route_, error);
        }
        respond(std::move(answer), stream_read_whole() ? After::close : After::linger);
    }

    // --- The handler and the answer. ---

    void run_handler() {
        Response answer = [&]() -> Response {
            // Nothing a handler throws may escape into the io_context: that would end the service.
            try {
                return shared_->router.run(*route_, *ctx_);
            } catch (...) {
                return server_answer(http::status::internal_server_error);
            }
        }();
        // The handler took what it wanted of the body; the rest goes.
        ctx_->body_sink = nullptr;
        sink_.reset();
        free_parsed_body();
        respond(std::move(answer), request_.keep_alive() ? After::next_request : After::close);
    }

    // A large body's value is freed on the lane that parsed it, not here.
    void free_parsed_body() {
        auto parsed = std::move(ctx_->parsed_body);
        if (!parsed || !shared_->workers || !shared_->json_lane || !parses_json_body_ahead(request_)) return;
        asio::post(*shared_->json_lane, [parsed = std::move(parsed)]() mutable {
            as_worker_thread();
            parsed.reset();
        });
    }

    // Answers a request that will not be served and ends the connection.
    void refuse(http::status status) {
        sink_.reset();
        transfer_.reset();
        respond(server_answer(status), After::linger);
    }

    void respond(Response answer, After after) {
        const bool head = request_.method() == http::verb::head;
        const bool keep_alive = after == After::next_request;
        if (auto* file = std::get_if<FileResponse>(&answer)) return send_file(std::move(*file), keep_alive, head, after);
        // A step or deferred work that reads what the held work writes runs after it too.
        if (ctx_ && ctx_->answer_after) return hold(std::move(answer), after);
        if (auto* step = std::get_if<ServiceStep>(&answer)) return respond(run_step(*step), after);
        if (auto* deferred = std::get_if<DeferredResponse>(&answer))
            return defer(std::move(*deferred), after);
        if (auto* shared = std::get_if<SharedResponse>(&answer)) return send_shared(std::move(*shared), keep_alive, head, after);
        if (auto* streamed = std::get_if<StreamedResponse>(&answer)) return send_streamed(std::move(*streamed), head, after);
        if (auto* pieced = std::get_if<PiecedResponse>(&answer)) return send_pieced(std::move(*pieced), keep_alive, head, after);
        auto& message = std::get<StringResponse>(answer);
        complete_header(message, keep_alive);
        message.prepare_payload();
        if (head) {
            // Same header, Content-Length included, and no body.
            http::response<http::empty_body> header_only{std::move(message.base())};
            return write(std::make_shared<Pending<http::empty_body>>(std::move(header_only)), after);
        }
        write(std::make_shared<Pending<http::string_body>>(std::move(message)), after);
    }

    // The answer waits for its request's own work; nothing more is read from
    // the connection meanwhile, and others are served.
    void hold(Response answer, After after) {
        std::shared_ptr<AnswerHold> until = std::move(ctx_->answer_after);
        deadline_ = Clock::time_point::max();
        auto held = std::make_shared<Response>(std::move(answer));
        until->when_done([self = shared_from_this(), held, after] {
            if (!self->closed_) self->respond(std::move(*held), after);
        });
    }

    // What every answer's header carries, whoever made it.
    template <class Body>
    void complete_header(http::response<Body>& message, bool keep_alive) {
        message.version(request_.version() ? request_.version() : 11);
        message.keep_alive(keep_alive);
        message.set(http::field::date, shared_->date.now());
    }

    // --- A deferred answer: made on a worker thread, sent from the service thread. ---

    // Nothing more is read from this connection until the answer went out, so
    // a pipelined request is never answered before this one.
    void defer(DeferredResponse deferred, After after) {
        if (!shared_->workers || !deferred.work) return respond(server_answer(http::status::internal_server_error), after);
        // The work may take longer than any deadline; the answer's write sets the next one.
        deadline_ = Clock::time_point::max();
        std::shared_ptr<std::atomic<bool>> stop;
        if (deferred.ends_with_client) {
            stop = std::make_shared<std::atomic<bool>>(false);
            work_stop_ = shared_->client_bound_work.insert(shared_->client_bound_work.end(), stop);
            watch_client();
        }
        const bool on_workers = !deferred.runs_on;
        auto job = [self = shared_from_this(), executor = socket_.get_executor(), work = std::move(deferred.work), stop,
                    after, on_workers]() mutable {
            if (on_workers) as_worker_thread();
            Response answer;
            std::exception_ptr error;
            try {
                answer = work(stop ? *stop : self->shared_->stopping);
            } catch (...) {
                error = std::current_exception();
            }
            // Moved, not copied: the worker keeps no hold on the connection.
            asio::post(executor, [self = std::move(self), answer = std::move(answer), error, after]() mutable {
                self->on_deferred_answer(std::move(answer), error, after);
            });
        };
        if (on_workers) return asio::post(*shared_->workers, std::move(job));
        deferred.runs_on(std::move(job));
    }

    void on_deferred_answer(Response answer, std::exception_ptr error, After after) {
        if (work_stop_) {
            shared_->client_bound_work.erase(*work_stop_);
            work_stop_.reset();
        }
        if (error) answer = failure_answer(error);
        // The work asked for is finished even for a client that left; only its answer goes nowhere.
        if (auto* step = std::get_if<ServiceStep>(&answer)) answer = run_step(*step);
        if (closed_) return;
        if (watching_) {
            // The watch's read ends first, so that no two reads meet; it sends the answer.
            parked_.emplace(ParkedAnswer{std::move(answer), after});
            error_code ec;
            socket_.cancel(ec);
            return;
        }
        respond(std::move(answer), after);
    }

    // While work that ends with its client runs, the connection reads on: a
    // pipelined request is kept in the buffer for later, and the end of the
    // stream (the client closed, or a fetch was aborted) stops the work.
    void watch_client() {
        const std::size_t room = beast::read_size(buffer_, buffer_.max_size());
        if (room == 0) return;  // the buffer is full of pipelined requests: nothing more is watched
        watching_ = true;
        socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](error_code ec, std::size_t got) {
            self->watching_ = false;
            self->buffer_.commit(got);
            if (self->parked_) {
                ParkedAnswer parked = std::move(*self->parked_);
                self->parked_.reset();
                if (self->closed_) return;
                return self->respond(std::move(parked.answer), parked.after);
            }
            if (self->closed_) return;
            if (!ec) return self->watch_client();
            if (self->work_stop_) **(*self->work_stop_) = true;
            self->close();
        });
    }

    Response run_step(ServiceStep& step) {
        try {
            if (!step.run) throw std::logic_error("empty service step");
            return step.run(*ctx_);
        } catch (...) {
            return failure_answer(std::current_exception());
        }
    }

    Response failure_answer(std::exception_ptr error) {
        try {
            return Router::failure(*route_, error);
        } catch (...) {
            return server_answer(http::status::internal_server_error);
        }
    }

    // Writes piece by piece so that the deadline measures a stall, not the whole transfer.
    template <class P>
    void write(std::shared_ptr<P> pending, After after, std::function<void()> then = {}) {
        set_deadline(shared_->limits.stall_timeout);
        http::async_write_some(socket_, pending->serializer,
                               [self = shared_from_this(), pending, after, then](error_code ec, std::size_t) {
                                   if (ec) return self->close();
                                   if (!pending->serializer.is_done()) return self->write(pending, after, then);
                                   if (then) return then();
                                   self->finish_exchange(after);
                               });
    }

    void send_file(FileResponse answer, bool keep_alive, bool head, After after) {
        http::response<http::empty_body> header{std::move(answer.header)};
        complete_header(header, keep_alive);
        header.content_length(answer.length);
        auto pending = std::make_shared<Pending<http::empty_body>>(std::move(header));
        if (head || answer.length == 0) return write(pending, after);
        file_ = std::move(answer.file);
        file_offset_ = answer.offset;
        file_left_ = answer.length;
        transfer_ = shared_->transfers.hold();
        write(pending, after, [self = shared_from_this(), after] {
            self->file_sent_ = [self, after] {
                self->file_ = OpenFile();
                self->transfer_.reset();
                self->finish_exchange(after);
            };
            self->file_sender_ = self->shared_->file_sender(self->socket_, self->file_);
            self->send_file_piece();
        });
    }

    // Sends file_left_ bytes from file_offset_ through file_sender_, then
    // calls file_sent_. While the sender waits for the file, the stall
    // deadline waits too: a share that stopped answering is the sender's to
    // time out, not a client that stopped reading.
    void send_file_piece() {
        deadline_ = Clock::time_point::max();
        file_sender_->send(
            file_offset_, file_left_,
            [self = shared_from_this()] {
                if (!self->closed_) self->set_deadline(self->shared_->limits.stall_timeout);
            },
            [self = shared_from_this()](const error_code& ec, std::uint64_t sent) {
                if (ec || sent == 0) return self->close();
                self->file_offset_ += sent;
                self->file_left_ -= std::min(sent, self->file_left_);
                if (self->file_left_ > 0) return self->send_file_piece();
                self->file_sender_.reset();
                std::exchange(self->file_sent_, nullptr)();
            });
    }

    // --- Pieces from memory and ranges of files, made on a worker, of a length told first. ---

    void send_pieced(PiecedResponse answer, bool keep_alive, bool head, After after) {
        http::response<http::empty_body> header{std::move(answer.header)};
        complete_header(header, keep_alive);
        header.content_length(answer.length);
        auto pending = std::make_shared<Pending<http::empty_body>>(std::move(header));
        if (head || answer.length == 0 || !answer.next) return write(pending, after);
        pieces_ = std::move(answer.next);
        pieced_left_ = answer.length;
        transfer_ = shared_->transfers.hold();
        write(pending, after, [self = shared_from_this(), after] { self->make_answer_piece(after); });
    }

    // Only the worker touches pieces_ while it makes a piece, as for a streamed answer.
    void make_answer_piece(After after) {
        if (!shared_->workers) return close();
        make_on_worker<AnswerPiece>(
            [](Connection& self, AnswerPiece& piece) { return self.pieces_(piece, self.shared_->stopping); },
            [after](Connection& self, std::shared_ptr<AnswerPiece> piece, bool more, bool failed) {
                self.send_answer_piece(std::move(piece), more, failed, after);
            });
    }

    void send_answer_piece(std::shared_ptr<AnswerPiece> piece, bool more, bool failed, After after) {
        if (closed_) return;
        const std::uint64_t from_file = piece->file ? piece->length : 0;
        // More or fewer bytes than the header promised would break the framing.
        const std::uint64_t in_piece = piece->bytes.size() + from_file;
        if (failed || in_piece > pieced_left_ || (!more && in_piece != pieced_left_)) return close();
        pieced_left_ -= in_piece;
        auto piece_sent = [self = shared_from_this(), more, after] {
            if (more) return self->make_answer_piece(after);
            self->pieces_ = nullptr;
            self->transfer_.reset();
            self->finish_exchange(after);
        };
        auto then_file = [self = shared_from_this(), piece, from_file, piece_sent](error_code ec, std::size_t) {
            if (ec) return self->close();
            if (from_file == 0) return piece_sent();
            self->file_offset_ = piece->offset;
            self->file_left_ = from_file;
            // The piece holds the file's owner's word until the next piece is asked for.
            self->file_sent_ = [piece, piece_sent] { piece_sent(); };
            self->file_sender_ = self->shared_->file_sender(self->socket_, *piece->file);
            self->send_file_piece();
        };
        if (piece->bytes.empty()) return then_file(error_code{}, 0);
        set_deadline(shared_->limits.stall_timeout);
        asio::async_write(socket_, asio::buffer(piece->bytes), std::move(then_file));
    }

    // --- Bytes many connections send at once, held by each, copied by none. ---

    struct SharedPending : Pending<http::span_body<const char>> {
        SharedPending(http::response<http::span_body<const char>>&& m, std::shared_ptr<const std::string> b)
            : Pending(std::move(m)), body(std::move(b)) {}
        std::shared_ptr<const std::string> body;
    };

    void send_shared(SharedResponse answer, bool keep_alive, bool head, After after) {
        if (!answer.body) return respond(server_answer(http::status::internal_server_error), after);
        http::response<http::span_body<const char>> message{std::move(answer.header)};
        complete_header(message, keep_alive);
        message.content_length(answer.body->size());
        if (head) {
            http::response<http::empty_body> header_only{std::move(message.base())};
            return write(std::make_shared<Pending<http::empty_body>>(std::move(header_only)), after);
        }
        message.body() = {answer.body->data(), answer.body->size()};
        write(std::make_shared<SharedPending>(std::move(message), std::move(answer.body)), after);
    }

    // --- A body made piece by piece on a worker while it is sent. ---

    void send_streamed(StreamedResponse answer, bool head, After after) {
        // HTTP/1.0 knows no chunks: the body ends with the connection.
        chunked_ = request_.version() != 10;
        if (!chunked_ && after == After::next_request) after = After::close;
        auto pending = std::make_shared<Pending<http::empty_body>>(http::response<http::empty_body>{std::move(answer.header)});
        complete_header(pending->message, after == After::next_request);
        pending->message.chunked(chunked_);
        stream_ = std::move(answer.next);
        set_deadline(shared_->limits.stall_timeout);
        http::async_write_header(socket_, pending->serializer, [self = shared_from_this(), pending, head, after](error_code ec, std::size_t) {
            if (ec) return self->close();
            if (head || !self->stream_) return self->finish_exchange(after);
            self->make_stream_piece(after);
        });
    }

    // Only the worker touches stream_ while it makes a piece; nothing else
    // does until its piece is back on the service thread.
    void make_stream_piece(After after) {
        if (!shared_->workers) return close();
        make_on_worker<std::string>(
            [](Connection& self, std::string& piece) { return self.stream_(piece, self.shared_->stopping); },
            [after](Connection& self, std::shared_ptr<std::string> piece, bool more, bool failed) {
                self.send_stream_piece(std::move(piece), more, failed, after);
            });
    }

    // Makes a piece of an answer on a worker, where `make` says whether more
    // follow, then hands it to `send` on the service thread; the connection
    // waits meanwhile without a deadline.
    template <class Piece, class Make, class Send>
    void make_on_worker(Make make, Send send) {
        deadline_ = Clock::time_point::max();
        asio::post(*shared_->workers, [self = shared_from_this(), executor = socket_.get_executor(), make,
                                       send]() mutable {
            as_worker_thread();
            auto piece = std::make_shared<Piece>();
            bool more = false;
            bool failed = false;
            try {
                more = make(*self, *piece);
            } catch (...) {
                failed = true;
            }
            asio::post(executor, [self = std::move(self), piece = std::move(piece), more, failed, send]() mutable {
                send(*self, std::move(piece), more, failed);
            });
        });
    }

    void send_stream_piece(std::shared_ptr<std::string> piece, bool more, bool failed, After after) {
        if (closed_) return;
        if (failed) return close();
        auto then = [self = shared_from_this(), piece, more, after](error_code ec, std::size_t) {
            if (ec) return self->close();
            if (more) return self->make_stream_piece(after);
            self->stream_ = nullptr;
            if (!self->chunked_) return self->finish_exchange(after);
            self->set_deadline(self->shared_->limits.stall_timeout);
            asio::async_write(self->socket_, http::make_chunk_last(), [self, after](error_code last_ec, std::size_t) {
                if (last_ec) return self->close();
                self->finish_exchange(after);
            });
        };
        if (piece->empty()) return then(error_code{}, 0);
        set_deadline(shared_->limits.stall_timeout);
        if (chunked_) return asio::async_write(socket_, http::make_chunk(asio::buffer(*piece)), std::move(then));
        asio::async_write(socket_, asio::buffer(*piece), std::move(then));
    }

    void finish_exchange(After after) {
        switch (after) {
            case After::next_request:
                return read_header();
            case After::close:
                return close();
            case After::linger:
                return linger();
        }
    }

    // Closing with unread bytes in the receive queue makes the system send a
    // reset, which can destroy the answer before the client has read it. So
    // the sending side is shut, and what still arrives is read and dropped
    // for a short while.
    void linger() {
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return close();
        set_deadline(shared_->limits.linger_timeout);
        buffer_.consume(buffer_.size());
        piece_.resize(drain_piece);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(piece_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->drain();
        });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        release_slot();
        timer_.cancel();
        sink_.reset();
        // It holds the connection: dropped, so that a send broken off frees it.
        file_sent_ = nullptr;
        transfer_.reset();
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    Clock::time_point deadline_{};
    bool waiting_ = false;
    bool closed_ = false;
    bool holds_slot_ = true;
    std::optional<std::list<Connection*>::iterator> idle_place_;

    std::shared_ptr<Shared> shared_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::size_t header_bytes_ = 0;  // of the current request's header, parsed so far
    std::optional<http::request_parser<http::empty_body>> header_parser_;
    std::optional<http::request_parser<http::string_body>> string_parser_;
    std::optional<http::request_parser<http::buffer_body>> stream_parser_;
    std::vector<char> piece_;
    // Bytes still to come of a streamed body of known length.
    std::optional<std::uint64_t> body_left_;

    StringRequest request_;
    std::optional<RequestContext> ctx_;
    const Route* route_ = nullptr;
    std::unique_ptr<BodySink> sink_;

    // While a streamed body is received or a file answer sent.
    KeepAwake::Hold transfer_;

    OpenFile file_;
    // What follows once the file's bytes have gone out; it may hold the file
    // being sent (a piece of a pieced answer).
    std::function<void()> file_sent_;
    // Declared after what it sends from, so that it goes first.
    std::unique_ptr<FilePieceSender> file_sender_;
    std::uint64_t file_offset_ = 0;
    std::uint64_t file_left_ = 0;

    std::function<bool(AnswerPiece&, const std::atomic<bool>&)> pieces_;
    std::uint64_t pieced_left_ = 0;

    std::function<bool(std::string&, const std::atomic<bool>&)> stream_;
    bool chunked_ = true;

    // Deferred work that ends with its client: its flag, and the watch on the socket meanwhile.
    std::optional<std::list<std::shared_ptr<std::atomic<bool>>>::iterator> work_stop_;
    bool watching_ = false;
    struct ParkedAnswer {
        Response answer;
        After after;
    };
    std::optional<ParkedAnswer> parked_;
};

// Whether a new connection may be taken: under the cap, or once the
// connection idle for longest has been closed. A browser reopens a closed
// idle connection when it needs one; a client turned away gets no answer.
bool make_room(Shared& shared) {
    if (shared.open_connections < shared.limits.max_connections) return true;
    for (Connection* candidate : shared.idle) {
        if (candidate->can_give_way()) {
            candidate->give_way();
            return true;
        }
    }
    return false;
}

// After a failed accept (out of descriptors, say), wait this long before the
// next try instead of spinning on the error.
constexpr auto accept_retry = std::chrono::milliseconds(100);

}  // namespace

struct HttpServer::Listener : std::enable_shared_from_this<Listener> {
    Listener(asio::io_context& ioc, std::shared_ptr<Shared> s) : acceptor(ioc), retry(ioc), shared(std::move(s)) {}

    void accept() {
        acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
            if (ec) {
                self->retry.expires_after(accept_retry);
                return self->retry.async_wait([self](error_code wait_ec) {
                    if (!wait_ec && self->acceptor.is_open()) self->accept();
                });
            }
            if (make_room(*self->shared)) {
                std::make_shared<Connection>(std::move(socket), self->shared)->start();
            } else {
                error_code ignored;
                socket.close(ignored);
            }
            self->accept();
        });
    }

    tcp::acceptor acceptor;
    asio::steady_timer retry;
    std::shared_ptr<Shared> shared;
};

AwakeSwitch platform_awake_switch() { return platform::keep_system_awake; }

HttpServer::HttpServer(asio::io_context& ioc, const tcp::endpoint& endpoint, const Router& router,
                       ServerLimits limits, FileSenderMaker file_sender, AwakeSwitch awake)
    : listener_(std::make_shared<Listener>(
          ioc, std::make_shared<Shared>(router, limits,
                                        file_sender ? std::move(file_sender) : system_file_send_method().make,
                                        std::move(awake)))),
      ioc_(ioc),
      workers_(std::make_unique<asio::thread_pool>(deferred_workers)) {
    listener_->shared->workers = workers_.get();
    listener_->shared->json_lane.emplace(asio::make_strand(*workers_));
    auto& acceptor = listener_->acceptor;
    acceptor.open(endpoint.protocol());
    platform::configure_listener(acceptor);
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    listener_->accept();
}

HttpServer::~HttpServer() {
    error_code ec;
    listener_->acceptor.close(ec);
    listener_->retry.cancel();
    // Work still running is told to give up and is waited for; work not yet
    // started never runs. Connections left waiting end with the io_context.
    listener_->shared->workers = nullptr;
    listener_->shared->stopping = true;
    for (const auto& stop : listener_->shared->client_bound_work) *stop = true;
    workers_->stop();
    workers_->join();
    // The lane is the pool's: let go of it while the pool is still there, not
    // with the last connection or posted step, which the io_context may
    // destroy after the pool.
    listener_->shared->json_lane.reset();
}

unsigned short HttpServer::port() const { return listener_->acceptor.local_endpoint().port(); }

void HttpServer::run_in_background(BackgroundWork work) {
    if (!work || !listener_->shared->workers) return;
    asio::post(*workers_, [shared = listener_->shared, executor = ioc_.get_executor(), work = std::move(work)] {
        as_worker_thread();
        const ServiceThreadPost on_service_thread = [&shared, &executor](std::function<void()> step) {
            asio::post(executor, [shared, step = std::move(step)] {
                if (!shared->stopping) step();
            });
        };
        try {
            work(shared->stopping, on_service_thread);
        } catch (...) {
        }
    });
}

}  // namespace kitbay
