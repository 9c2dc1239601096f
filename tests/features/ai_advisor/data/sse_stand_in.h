#pragma once
// A stand-in model service on 127.0.0.1: each path plays a scripted answer (any status, a whole
// body or a chunked stream of steps with pauses, stalls and a cut connection) and every request is
// recorded. clientGone() tells when an answer could not be written out because the client closed
// the connection; a stream that keeps pinging notices that soon.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/local_http_server.h"

namespace vellumar::testing {

struct SseStep {
  enum class Kind { Send, Pause, Stall, Cut, PingUntilGone, Generate };
  Kind kind = Kind::Send;
  std::string bytes;
  std::chrono::milliseconds pause{0};
  std::function<std::string()> next;
};

inline SseStep send(std::string bytes) { return {SseStep::Kind::Send, std::move(bytes), {}, {}}; }
inline SseStep pause(std::chrono::milliseconds ms) { return {SseStep::Kind::Pause, {}, ms, {}}; }
// Sends nothing more until the server shuts down.
inline SseStep stall() { return {SseStep::Kind::Stall, {}, {}, {}}; }
// Closes the connection in the middle of the chunked body.
inline SseStep cut() { return {SseStep::Kind::Cut, {}, {}, {}}; }
// Writes a comment line every 10 ms until the client has closed the connection (or the server stops).
inline SseStep pingUntilGone() { return {SseStep::Kind::PingUntilGone, {}, {}, {}}; }
// Sends what `next` gives, piece by piece, until it gives an empty piece: a long body made as it
// goes instead of held whole (each request starts from a fresh copy of `next`).
inline SseStep generate(std::function<std::string()> next) {
  return {SseStep::Kind::Generate, {}, {}, std::move(next)};
}

struct SseScript {
  int status = 200;
  std::string contentType = "text/event-stream";
  // A whole body with Content-Length when set; else the steps, chunked.
  std::optional<std::string> body;
  std::vector<SseStep> steps;
  // The answer waits (no status line yet) until releaseHead() opens.
  bool holdHead = false;
  // Further headers of the answer (a redirect's Location).
  std::vector<std::pair<std::string, std::string>> headers;
};

// Scripts and event lines of the two protocols.
inline std::string sse(const std::string& payload) { return "data: " + payload + "\n\n"; }

inline SseScript events(std::vector<SseStep> steps) {
  SseScript script;
  script.steps = std::move(steps);
  return script;
}

inline SseScript whole(int status, std::string body, std::string type = "application/json") {
  SseScript script;
  script.status = status;
  script.body = std::move(body);
  script.contentType = std::move(type);
  return script;
}

inline std::string openAiDelta(const std::string& text) {
  return sse(R"({"id":"c1","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)" +
             nlohmann::json(text).dump() + "}}]}");
}

inline std::string anthropicDelta(const std::string& text) {
  return "event: content_block_delta\n" +
         sse(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":)" +
             nlohmann::json(text).dump() + "}}");
}

// A delta as the services send it, with the fields a chunk carries beside the text (about 150
// bytes around it).
inline std::string servedOpenAiDelta(const std::string& text) {
  return sse(R"({"id":"chatcmpl-7f3a9c","object":"chat.completion.chunk","created":1760000000,"model":"m-1",)"
             R"("choices":[{"index":0,"delta":{"content":)" +
             nlohmann::json(text).dump() + R"(},"logprobs":null,"finish_reason":null}]})");
}

// About `bytes` of Markdown as a model writes it, Latin text with Chinese in it (about 1.2 bytes a
// character): headings, paragraphs with figures, lists, a table now and then.
inline std::string mixedReplyText(std::size_t bytes) {
  std::string text;
  for (int part = 1; text.size() < bytes; ++part) {
    text += "## Part " + std::to_string(part) + ": 资产配置 (asset allocation)\n\n";
    text += "Your emergency fund covers about 6 months of spending (应急金约 6 个月); fixed income is 52.3% of "
            "assets, which is high. 建议每月定投宽基指数基金，分批买入。 Keep buying in steps and stay disciplined.\n\n";
    text += "- Keep 6 months of cash\n- Pay down high-interest debt first\n- [ ] 每月定投 CSI 300 ETF 2000 元\n\n";
    if (part % 10 == 0) text += "| 资产 | now | goal |\n|---|---|---|\n| 现金 | 20% | 15% |\n\n";
  }
  return text;
}

// About `bytes` of one line without end (about 1.4 bytes a character): a paragraph that never breaks.
inline std::string oneLineReplyText(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "分批买入宽基指数 ETF，每月 2000 元，keep buying in steps and stay disciplined; ";
  return text;
}

// The reply `text` cut into deltas of `chars` characters each, each wrapped by `event`, made as it
// goes in pieces of about 64 KB; `tail` follows the last delta.
inline SseStep deltasOf(std::string text, std::size_t chars, std::string (*event)(const std::string&),
                        std::string tail = {}) {
  auto whole = std::make_shared<const std::string>(std::move(text));
  return generate([whole, chars, event, tail = std::move(tail), at = std::size_t{0}, ended = false]() mutable {
    std::string piece;
    while (at < whole->size() && piece.size() < 64 * 1024) {
      std::size_t end = at;
      for (std::size_t n = 0; n < chars && end < whole->size(); ++n) {
        ++end;
        while (end < whole->size() && (static_cast<unsigned char>((*whole)[end]) & 0xC0) == 0x80) ++end;
      }
      piece += event(whole->substr(at, end - at));
      at = end;
    }
    if (at >= whole->size() && !ended && piece.size() < 64 * 1024) {
      ended = true;
      piece += tail;
    }
    return piece;
  });
}

struct RecordedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;

  bool has(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string("<absent>") : it->second;
  }
};

class SseStandIn {
 public:
  SseStandIn() {
    http_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
  }

  ~SseStandIn() {
    releaseHead_.open();
    http_.stop();
  }

  void play(const std::string& path, SseScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[path] = std::move(script);
  }
  void start() { http_.start(); }
  std::string base() const { return http_.base(); }
  int port() const { return http_.port(); }

  std::vector<RecordedRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  Gate& requestArrived() { return requestArrived_; }
  Gate& releaseHead() { return releaseHead_; }
  // Opened once an answer could not be written out because the client closed the connection.
  Gate& clientGone() { return clientGone_; }
  // The bytes of the scripted steps written out so far, over every answer.
  std::size_t sent() const { return sent_; }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    SseScript script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back({req.method, req.path, req.headers, req.body});
      const auto it = scripts_.find(req.path);
      if (it == scripts_.end()) {
        res.status = 404;
        res.set_content("no script for " + req.path, "text/plain");
        return;
      }
      script = it->second;
    }
    requestArrived_.open();
    if (script.holdHead) releaseHead_.wait(std::chrono::seconds(10));
    res.status = script.status;
    for (const auto& [name, value] : script.headers) res.set_header(name, value);
    if (script.body) {
      res.set_content(*script.body, script.contentType.c_str());
      return;
    }
    // Set when the script itself ends the body early; any other unfinished answer means the client
    // went away (possibly before the first byte of the answer could be written).
    auto endedByScript = std::make_shared<std::atomic<bool>>(false);
    res.set_chunked_content_provider(
        script.contentType,
        [this, steps = script.steps, endedByScript](size_t, httplib::DataSink& sink) {
          Gate& shutdown = http_.shutdownGate();
          for (const SseStep& step : steps) {
            switch (step.kind) {
              case SseStep::Kind::Send:
                if (!sink.write(step.bytes.data(), step.bytes.size())) return false;
                sent_ += step.bytes.size();
                break;
              case SseStep::Kind::Pause:
                std::this_thread::sleep_for(step.pause);
                break;
              case SseStep::Kind::Stall:
                shutdown.wait(std::chrono::seconds(10));
                *endedByScript = true;
                return false;
              case SseStep::Kind::Cut:
                *endedByScript = true;
                return false;
              case SseStep::Kind::Generate: {
                std::function<std::string()> next = step.next;
                for (std::string piece = next(); !piece.empty(); piece = next()) {
                  if (!sink.write(piece.data(), piece.size())) return false;
                  sent_ += piece.size();
                }
                break;
              }
              case SseStep::Kind::PingUntilGone:
                while (!shutdown.isOpen()) {
                  if (!sink.write(": ping\n", 7)) return false;
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                *endedByScript = true;
                return false;
            }
          }
          sink.done();
          return true;
        },
        [this, endedByScript](bool success) {
          if (!success && !*endedByScript) clientGone_.open();
        });
  }

  LocalHttpServer http_;
  std::mutex mutex_;
  std::map<std::string, SseScript> scripts_;
  std::vector<RecordedRequest> requests_;
  Gate requestArrived_;
  Gate releaseHead_;
  Gate clientGone_;
  std::atomic<std::size_t> sent_{0};
};

}  // namespace vellumar::testing
