/*
 * Tests the model downloader from the parsing of single header lines up to whole downloads from
 * local HTTP and TLS servers. A typical test scripts the server's replies, makes an agent with
 * short time-outs, runs download_models into an empty scratch folder and then looks at the error
 * text, the folder's names and the server's request counts. The counts tell a refusal before any
 * traffic from a later one, and a single attempt from a retry. The last tests cover the removal of
 * old temporary files and the built-in endpoint, pins and certificates.
 */
#include "ocr/models/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "ocr/http_server.hpp"
#include "ocr/models/built_in.hpp"
#include "ocr/models/built_in_pins.hpp"
#include "ocr/models/checksum.hpp"
#include "ocr/models_fixture.hpp"
#include "support/tools.hpp"

namespace vx_ocr::models {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using vx_test::folder_names;
using vx_test::HttpReply;
using vx_test::HttpRequest;
using vx_test::HttpServer;

// These sizes are only estimates for the progress total: they are what content_length() returns
// when the server gives no usable length. A file of another size is still accepted.
constexpr std::uint64_t kDetectionSize = 2'500'000;
constexpr std::uint64_t kRecognitionSize = 9'700'000;

// A valid pin that no served file has, for downloads that end before the check.
const std::string kOtherPin(64, '0');

// The pin of served bytes.
std::string pin(std::string_view bytes) {
  return sha256_hex(bytes).value();
}

// Bytes of the size of a small model that do not load as one.
std::string filler(char fill) {
  // A body of 60'000 bytes is refused as too small and one of 65'536 is not, so 70'000 bytes get
  // past the size check and as far as the load test.
  return std::string(70'000, fill);
}

// A model that loads, padded by `pad` bytes of metadata (so that two of them differ).
std::string model_bytes(int pad) {
  // Each padding is made once per process and then served from this map, so equal paddings give
  // equal bytes and equal pins. The map has no lock: the tests fill it before they start their
  // server and do not call this from a handler.
  static std::map<int, std::string> made;
  if (auto it = made.find(pad); it != made.end()) return it->second;
  vx_test::ScratchDir dir;
  vx_ocr_test::make_model(dir / "model.onnx", "det", {"--pad", std::to_string(pad)});
  return made[pad] = vx_test::read_text(dir / "model.onnx");
}

// Short time-outs, so that stalls end within a test's seconds.
AgentOptions quick_options() {
  AgentOptions options;
  options.connect_timeout = std::chrono::milliseconds(2'000);
  // The two 300 ms limits are separate: this one runs while no response head has come, the next
  // while a body has stopped coming.
  options.header_timeout = std::chrono::milliseconds(300);
  options.stall_timeout = std::chrono::milliseconds(300);
  // The test server speaks plain http on this machine, which an agent refuses without this option.
  options.allow_loopback_http = true;
  return options;
}

HttpAgent quick_agent() {
  return http_agent(TrustRoots::Platform, quick_options());
}

// Records the progress calls in order. The function from fn() keeps a pointer to this object, so
// the log must stay in place and outlive the download.
struct ProgressLog {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  ProgressFn fn() {
    return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  }
  // Done never falls and never passes the total.
  void expect_sane() const {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      // Equal values are allowed: a finished download ends with done equal to the total, and one
      // with nothing to fetch reports 0 of 0.
      EXPECT_LE(calls[i].first, calls[i].second) << "call " << i;
      if (i > 0) {
        EXPECT_GE(calls[i].first, calls[i - 1].first) << "call " << i;
      }
    }
  }
};

class Download : public ::testing::Test {
 protected:
  vx_test::ScratchDir scratch;
  // Initialised from `scratch`, so it has to be declared after it.
  fs::path folder = scratch.path() / "models";
  void SetUp() override { fs::create_directory(folder); }

  // Detection comes first, and the tests build on that order: list[0] is the entry whose failure
  // ends the run before recognition is requested.
  std::vector<ModelDownload> both(const HttpServer& server,
                                  const std::string& detection_pin = kOtherPin,
                                  const std::string& recognition_pin = kOtherPin) const {
    return {
        {server.url("/text-detection.onnx"), "text-detection.onnx", kDetectionSize, detection_pin},
        {server.url("/text-recognition.onnx"), "text-recognition.onnx", kRecognitionSize,
         recognition_pin}};
  }
};

TEST(DownloadHeaders, ContentLengthValues) {
  struct Case {
    std::string_view value;
    std::optional<std::uint64_t> size;
  };
  // One leading plus sign and leading zeros are accepted. 18446744073709551615 is the largest
  // 64-bit value, and one more gives nothing instead of wrapping round to 0. Zero counts as no
  // length, so that an estimate takes its place.
  const Case cases[] = {
      {"123", 123},
      {"+123", 123},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"0", std::nullopt},
      {"+0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
      {"12\t", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // a digit of another script
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_content_length(c.value), c.size) << c.value;
  }
}

TEST(DownloadHeaders, ResponseHeadTakesTheLastResponse) {
  // Lines are fed one at a time as they arrive. With redirects several heads follow each other,
  // and each status line starts afresh, which drops the length of 5 noted for the 302.
  ResponseHead head;
  for (std::string_view line :
       {"HTTP/1.1 302 Found\r\n", "Content-Length: 5\r\n", "Location: https://x/\r\n", "\r\n"}) {
    head.feed(line);
  }
  EXPECT_TRUE(head.complete());
  EXPECT_EQ(head.status(), 302);
  EXPECT_EQ(head.content_length(), "5");
  // Header names match in any case but only as a whole, so x-content-length is passed over. Blanks
  // and tabs around the value are removed, and the first of two lengths stays: 77, not 88.
  for (std::string_view line : {"HTTP/2 200 \r\n", "x-content-length: 1\r\n",
                                "CONTENT-length:\t 77 \r\n", "content-length: 88\r\n"}) {
    head.feed(line);
  }
  EXPECT_FALSE(head.complete());
  EXPECT_EQ(head.status(), 200);
  EXPECT_EQ(head.content_length(), "77");
  // A bare line feed ends the head just as CR LF does.
  head.feed("\n");
  EXPECT_TRUE(head.complete());
  head.feed("HTTP/1.1 2000 Odd\r\n");
  // A status must have three digits and not begin with 0: both 2000 and 020 give 0. These lines
  // still open a new response, which is why the 77 is gone at the end.
  EXPECT_EQ(head.status(), 0);
  head.feed("HTTP/1.1 020 Odd\r\n");
  EXPECT_EQ(head.status(), 0);
  EXPECT_EQ(head.content_length(), std::nullopt);
}

TEST_F(Download, HeadEstimatesFallBackToTheBuiltInSize) {
  HttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    // Without this the server would add a length of its own, and the headers set below would not
    // be the only source.
    reply.declare_length = false;
    if (r.path == "/plus") reply.headers = {"Content-Length: +123"};
    if (r.path == "/zero") reply.headers = {"Content-Length: 0"};
    if (r.path == "/sized") reply.headers = {"Content-Length: 4567"};
    if (r.path == "/gone") reply.status = 404;
    return reply;
  });
  // Each entry has its own built-in size, so the result shows which source was used: 123 and 4567
  // come from the headers, while 11, 22, 55 and 66 are the entries' own sizes for no length, a
  // zero length, a 404 and a refused connection.
  const std::vector<ModelDownload> list = {{server.url("/none"), "a", 11, kOtherPin},
                                           {server.url("/zero"), "b", 22, kOtherPin},
                                           {server.url("/plus"), "c", 33, kOtherPin},
                                           {server.url("/sized"), "d", 44, kOtherPin},
                                           {server.url("/gone"), "e", 55, kOtherPin},
                                           {"http://127.0.0.1:1/refused", "f", 66, kOtherPin}};
  HttpAgent agent = quick_agent();
  // Estimating cannot fail as a whole: an entry that gives no answer falls back to its size and
  // the others are still asked.
  EXPECT_EQ(content_length(agent, list), (std::vector<std::uint64_t>{11, 22, 123, 4567, 55, 66}));
  EXPECT_EQ(server.count("HEAD", "/plus"), 1);
  EXPECT_EQ(server.count("GET", "/plus"), 0);
}

TEST_F(Download, NothingMissingRequestsNothing) {
  for (const char* name : {"text-detection.onnx", "text-recognition.onnx"}) {
    // These bytes would not load as a model. A file under the model's name is enough to count as
    // present; its contents are not examined again.
    ASSERT_TRUE(vx::fs::write_atomic(folder / name, filler('p'), 0644));
  }
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  HttpAgent agent = quick_agent();
  ProgressLog progress;
  auto list = both(server);
  ASSERT_TRUE(download_models(agent, folder, list, nullptr, progress.fn()));
  // Progress is reported even with nothing to do, so that a caller waiting for it hears of the
  // end.
  EXPECT_EQ(progress.calls, (decltype(progress.calls){{0, 0}, {0, 0}}));
  EXPECT_EQ(server.count("HEAD", "/text-detection.onnx") +
                server.count("GET", "/text-detection.onnx") +
                server.count("HEAD", "/text-recognition.onnx") +
                server.count("GET", "/text-recognition.onnx"),
            0);
}

TEST_F(Download, FetchesEachMissingModelAndReportsProgress) {
  // Different paddings give the two models different contents, so a mix-up of the files would
  // show.
  const std::string detection = model_bytes(70'000);
  const std::string recognition = model_bytes(100'000);
  std::vector<std::string> agents;
  HttpServer server([&](const HttpRequest& r) {
    agents.push_back(r.user_agent);
    const bool first = r.path == "/text-detection.onnx";
    HttpReply reply;
    reply.body = first ? detection : recognition;
    if (r.method == "HEAD") {
      // Estimates below the real sizes.
      reply.declare_length = false;
      // Far too low on purpose: 5 + 1000 gives the first total of 1005, which the real sizes then
      // have to correct.
      reply.headers = {first ? "Content-Length: 5" : "Content-Length: 1000"};
    }
    // The recognition model comes without a length, in chunks.
    reply.chunked = r.method == "GET" && !first;
    return reply;
  });
  HttpAgent agent = quick_agent();
  ProgressLog progress;
  auto list = both(server, pin(detection), pin(recognition));
  ASSERT_TRUE(download_models(agent, folder, list, nullptr, progress.fn()));

  EXPECT_EQ(vx_test::read_text(folder / "text-detection.onnx"), detection);
  EXPECT_EQ(vx_test::read_text(folder / "text-recognition.onnx"), recognition);
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{"text-detection.onnx", "text-recognition.onnx"}));
  using Call = std::pair<std::uint64_t, std::uint64_t>;
  // With d and r for the two sizes, the total runs 1005, then d + 1000 once the first GET declares
  // d. It stays there until more than 1000 bytes of the second model have come, then rises with
  // them to d + r.
  const std::uint64_t d = detection.size();
  const std::uint64_t all = d + recognition.size();
  // Ends the test here if there are too few calls, before the entries are read by index.
  ASSERT_GE(progress.calls.size(), 4u);
  // The HEAD estimates, then the declared length of the first model in place of its estimate.
  EXPECT_EQ(progress.calls[0], Call(0, 1005));
  EXPECT_EQ(progress.calls[1], Call(0, d + 1000));
  // The second model declares nothing: its estimate stays until the bytes pass it.
  EXPECT_THAT(progress.calls, ::testing::Contains(Call(d, d + 1000)));
  EXPECT_EQ(progress.calls.back(), Call(all, all));
  progress.expect_sane();
  // Four requests, a HEAD and a GET for each model, all under the same user agent.
  EXPECT_EQ(agents, std::vector<std::string>(4, "Vantelorix/1.0.0 (vx-ocr)"));
  for (const char* path : {"/text-detection.onnx", "/text-recognition.onnx"}) {
    EXPECT_EQ(server.count("HEAD", path), 1) << path;
    EXPECT_EQ(server.count("GET", path), 1) << path;
  }
}

TEST_F(Download, DeclaredLengthAboveTheLimitIsRefusedAtOnce) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.declare_length = false;
    // One byte over 512 MiB (536'870'912). The table of failures below has the length exactly at
    // the limit, which is still let through to the body.
    reply.headers = {"Content-Length: 536870913"};
    // No body byte is ever sent, so the refusal has to come from the header alone; otherwise the
    // error would be a time-out.
    reply.stall_after = 0;
    return reply;
  });
  HttpAgent agent = quick_agent();
  auto list = both(server);
  vx::Status result = download_models(agent, folder, list, nullptr, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(),
            "downloading " + list[0].url + ": refusing to download a 536870913-byte model");
  // A refusal for size would come out the same again, so there is no second attempt.
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 1);
  EXPECT_TRUE(folder_names(folder).empty());
}

// Failures that end the download of the first model, with what the error says and how many
// GET requests it took (two when the failure was retried).
TEST_F(Download, FailuresAreReportedAndRetriedOnlyWhenTransient) {
  struct Case {
    std::string name;
    HttpReply reply;
    std::string message;
    int gets;
    // The real limit unless a case sets its own; only the "over the limit" case does, with 100'000
    // bytes.
    std::uint64_t max_bytes = kMaxModelBytes;
  };
  HttpReply cut;
  cut.body = filler('c');
  // The head promises 70'000 bytes and the connection ends after 40'000, so the message can name
  // both numbers.
  cut.cut_after = 40'000;
  HttpReply cut_chunks = cut;
  // In chunks no total is promised; the early end is known only by the absent closing chunk, hence
  // the other wording without numbers.
  cut_chunks.chunked = true;
  HttpReply missing;
  missing.status = 404;
  missing.body = "no such file";
  HttpReply small;
  small.body = std::string(60'000, 'm');
  // With no length declared, the size has to be judged by the bytes received.
  small.declare_length = false;
  HttpReply page;
  page.body = "<!doctype html><html><body>" + std::string(70'000, 'x') + "</body></html>";
  page.headers = {"Content-Type: text/html"};
  HttpReply page_at_minimum = page;
  // The boundary of the size check: 65'536 bytes are large enough and fail only when loaded, while
  // the 60'000 above are turned away by size.
  page_at_minimum.body.resize(65'536);
  HttpReply at_limit;
  at_limit.declare_length = false;
  // Exactly the limit is allowed, so the download goes on to read the body, which never comes.
  // That makes it a time-out, and a time-out is tried twice.
  at_limit.headers = {"Content-Length: 536870912"};
  at_limit.stall_after = 0;
  HttpReply endless;
  // 270'000 bytes in chunks against a limit of 100'000. No header gives the size away, so the
  // limit has to be applied while the body is read.
  endless.body = filler('e') + std::string(200'000, 'e');
  endless.chunked = true;
  HttpReply stalled;
  stalled.body = filler('s');
  // Part of the body arrives, then nothing more while the connection stays open; the stall limit
  // ends the wait.
  stalled.stall_after = 30'000;
  HttpReply silent;
  // Not even a head is sent, so this ends at the header time-out and with its message.
  silent.silent = true;
  HttpReply moved;
  // Leave to use http on this machine covers the URL in the list, not one reached by a redirect.
  // The target is a path of the same server, so its count of 0 below shows that the redirect was
  // not followed.
  moved.status = 302;
  moved.headers = {"Location: /text-recognition.onnx"};
  const std::vector<Case> cases = {
      {"cut short", cut, "truncated download: got 40000 of 70000 bytes", 2},
      {"chunks cut short", cut_chunks, "truncated response: ", 2},
      {"not found", missing, "404", 1},
      {"too small", small, "downloaded file is too small (60000 bytes) to be a model", 1},
      {"not a model", page, "downloaded model is invalid: ", 1},
      {"not a model at the minimum size", page_at_minimum, "downloaded model is invalid: ", 1},
      {"declared length at the limit", at_limit, "timed out reading the response body", 2},
      {"over the limit", endless, "response body is larger than the limit of 100000 bytes", 1,
       100'000},
      {"stalled body", stalled, "timed out reading the response body", 2},
      {"no head", silent, "timed out waiting for the response headers", 2},
      {"redirect to http", moved, "Unsupported protocol", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpServer server(
        [&](const HttpRequest& r) { return r.method == "GET" ? c.reply : HttpReply{}; });
    HttpAgent agent = quick_agent();
    auto list = both(server);
    vx::Status result = download_models(agent, folder, list, nullptr, {}, c.max_bytes);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().display(), HasSubstr(c.message));
    // The loader's text stands alone, without the loader's own opening.
    EXPECT_THAT(result.error().display(), Not(HasSubstr("failed to load OCR model")));
    EXPECT_EQ(result.error().contexts().back(), "downloading " + list[0].url);
    // Two means the failure was taken as passing and tried once more; no case goes beyond that.
    EXPECT_EQ(server.count("GET", "/text-detection.onnx"), c.gets);
    // The first failure ends the whole run; the second model is not tried.
    EXPECT_EQ(server.count("GET", "/text-recognition.onnx"), 0);
    // No temporary file may stay behind, whichever step failed.
    EXPECT_TRUE(folder_names(folder).empty());
  }
}

TEST(DownloadErrors, TransientWords) {
  // The decision rests on the words of the message, in any mix of upper and lower case.
  for (std::string_view text :
       {"Timeout was reached", "operation TIMED OUT", "Connection reset by peer",
        "write: Broken Pipe", "truncated download: got 1 of 2 bytes", "connection refused",
        "unexpected EOF while reading"}) {
    EXPECT_TRUE(is_transient(text)) << text;
  }
  // The phrases have to match as they are: "time out" in two words and "broken  pipe" with two
  // spaces do not count. Neither does a cancel, which must not start the download again.
  for (std::string_view text :
       {"The requested URL returned error: 404", "refusing to download",
        "downloaded file is too small", "time out", "broken  pipe", "download cancelled", ""}) {
    EXPECT_FALSE(is_transient(text)) << text;
  }
}

TEST_F(Download, PlainHttpIsRefusedByDefault) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = filler('h');
    return reply;
  });
  // Made with the default options, unlike quick_agent(), so loopback http is not allowed.
  HttpAgent agent = http_agent(TrustRoots::Platform);
  auto list = both(server);
  // The HEAD requests are refused as well, but that only means the built-in sizes are used; the
  // error appears with the download itself.
  EXPECT_EQ(content_length(agent, list),
            (std::vector<std::uint64_t>{kDetectionSize, kRecognitionSize}));
  vx::Status result = download_models(agent, folder, list, nullptr, {});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().display(), HasSubstr("Protocol \"http\" not supported"));
  // The agent turns the URL down before anything reaches the server.
  EXPECT_EQ(server.count("HEAD", "/text-detection.onnx"), 0);
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 0);
  EXPECT_TRUE(folder_names(folder).empty());
}

TEST_F(Download, OneEarlyEndIsRetried) {
  const std::string body = model_bytes(70'000);
  int gets = 0;
  HttpServer server([&](const HttpRequest& r) {
    HttpReply reply;
    reply.body = body;
    // `gets` is raised only for a GET, as && stops at the method for a HEAD. The first GET breaks
    // off after 1'000 bytes and the second is served whole.
    if (r.method == "GET" && ++gets == 1) reply.cut_after = 1'000;
    return reply;
  });
  HttpAgent agent = quick_agent();
  auto list = both(server, pin(body));
  // A single entry, so that `gets` counts the attempts at one model.
  list.resize(1);
  ASSERT_TRUE(download_models(agent, folder, list, nullptr, {}));
  EXPECT_EQ(vx_test::read_text(folder / "text-detection.onnx"), body);
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 2);
  // The temporary file of the broken attempt is gone too.
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"text-detection.onnx"});
}

TEST_F(Download, RenameFailureLeavesNoTemporaryFile) {
  const std::string body = model_bytes(70'000);
  HttpServer server([&](const HttpRequest&) {
    HttpReply reply;
    reply.body = body;
    return reply;
  });
  // A folder in the model's place is no model, and a file cannot replace it.
  fs::create_directories(folder / "text-detection.onnx" / "inside");
  HttpAgent agent = quick_agent();
  auto list = both(server, pin(body));
  vx::Status result = download_models(agent, folder, list, nullptr, {});
  ASSERT_FALSE(result);
  EXPECT_THAT(
      result.error().display(),
      HasSubstr("cannot move model into " + (folder / "text-detection.onnx").string() + ": "));
  // The download itself succeeded, and a failed move is not repeated.
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 1);
  // The one name left is the folder made above; the downloaded temporary file was removed.
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"text-detection.onnx"});
}

TEST_F(Download, CancelEndsAStalledBody) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = filler('k');
    reply.stall_after = 20'000;
    return reply;
  });
  // Long enough that only the cancel can end the stalled body within the test.
  AgentOptions options;
  options.stall_timeout = std::chrono::milliseconds(30'000);
  options.allow_loopback_http = true;
  HttpAgent agent = http_agent(TrustRoots::Platform, options);
  // Both flags are shared between the test's thread and the canceller, hence atomic.
  std::atomic<bool> cancel = false;
  std::atomic<bool> receiving = false;
  // Set from another thread once the body has stopped coming.
  std::thread canceller([&] {
    while (!receiving) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Time for the 20'000 bytes to arrive, so that the cancel meets a read that is waiting and not
    // one that is still getting data.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  auto list = both(server);
  vx::Status result =
      download_models(agent, folder, list, &cancel, [&](std::uint64_t done, std::uint64_t) {
        // Progress starts with calls at 0 bytes, before any body; only a count above 0 shows that
        // the body has begun.
        if (done > 0) receiving = true;
      });
  // If the download ended before any byte came, the canceller would still be waiting for this flag
  // and join() would never return.
  receiving = true;
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "downloading " + list[0].url + ": download cancelled");
  // A cancel is not tried again.
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 1);
  EXPECT_TRUE(folder_names(folder).empty());
}

TEST_F(Download, SecondModelFailingKeepsTheFirst) {
  const std::string detection = model_bytes(70'000);
  const std::string recognition = model_bytes(80'000);
  // Changed only between the two downloads, after the first call has returned.
  bool recognition_served = false;
  HttpServer server([&](const HttpRequest& r) {
    HttpReply reply;
    if (r.path == "/text-detection.onnx") {
      reply.body = detection;
    } else if (recognition_served) {
      reply.body = recognition;
    } else {
      // A 404 is not retried, so the first run makes exactly one GET for this model.
      reply.status = 404;
    }
    return reply;
  });
  HttpAgent agent = quick_agent();
  auto list = both(server, pin(detection), pin(recognition));
  vx::Status first = download_models(agent, folder, list, nullptr, {});
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error().display(), HasSubstr("downloading " + list[1].url));
  // The first model was already complete and in place, and a later failure does not take it back.
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"text-detection.onnx"});

  recognition_served = true;
  ASSERT_TRUE(download_models(agent, folder, list, nullptr, {}));
  EXPECT_EQ(vx_test::read_text(folder / "text-detection.onnx"), detection);
  EXPECT_EQ(vx_test::read_text(folder / "text-recognition.onnx"), recognition);
  // Still one GET and one HEAD after two runs: the second run found the file and did not even ask
  // for its size. Recognition was fetched twice, once for the 404 and once for the model.
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 1);
  EXPECT_EQ(server.count("HEAD", "/text-detection.onnx"), 1);
  EXPECT_EQ(server.count("GET", "/text-recognition.onnx"), 2);
}

// A served file that loads as a model but is not the pinned one: refused once, at the check
// after the load test, without a retry (also when the model's name holds words that mark an
// error as transient), and the folder keeps neither the model nor a temporary file.
TEST_F(Download, FileOtherThanThePinnedOneIsRefused) {
  // Two real models with different paddings: both load, so only the digest can tell them apart.
  const std::string served = model_bytes(70'000);
  const std::string pinned = model_bytes(80'000);
  HttpServer server([&](const HttpRequest&) {
    HttpReply reply;
    reply.body = served;
    return reply;
  });
  HttpAgent agent = quick_agent();
  for (const std::string name : {"text-detection.onnx", "connection-timeout.onnx"}) {
    SCOPED_TRACE(name);
    // The second entry would succeed, as its pin belongs to the served bytes. Its count of 0 below
    // therefore shows that the run stopped at the first.
    const std::vector<ModelDownload> list = {
        {server.url("/" + name), name, kDetectionSize, pin(pinned)},
        {server.url("/text-recognition.onnx"), "text-recognition.onnx", kRecognitionSize,
         pin(served)}};
    vx::Status result = download_models(agent, folder, list, nullptr, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), "downloading " + list[0].url + ": downloaded model " +
                                            name +
                                            " does not match its pinned checksum: expected " +
                                            pin(pinned) + ", got " + pin(served));
    EXPECT_EQ(server.count("GET", "/" + name), 1);
    EXPECT_EQ(server.count("GET", "/text-recognition.onnx"), 0);
    EXPECT_TRUE(folder_names(folder).empty());
  }
}

// An entry without a valid pin makes the whole list an unchecked download: nothing is requested,
// also not for the entries before it.
TEST_F(Download, EntryWithoutAValidPinIsRefusedBeforeAnyRequest) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  const std::string valid = pin("x");
  // Each text breaks one rule: empty, 63 digits, 65 digits, upper case, a letter beyond f, and a
  // blank in front with the length still 64.
  const std::string invalid[] = {"",
                                 valid.substr(1),
                                 valid + "0",
                                 std::string(64, 'A'),
                                 std::string(63, '0') + "g",
                                 " " + valid.substr(1)};
  HttpAgent agent = quick_agent();
  for (const std::string& bad : invalid) {
    SCOPED_TRACE(bad);
    // The faulty pin sits on the second entry, so a check made one entry at a time would already
    // have requested the first.
    auto list = both(server, valid, bad);
    vx::Status result = download_models(agent, folder, list, nullptr, {});
    ASSERT_FALSE(result);
    // Without the "downloading <url>" opening of the other errors, since no download was begun.
    EXPECT_EQ(result.error().display(),
              "refusing to download text-recognition.onnx without a pinned SHA-256 checksum");
  }
  for (const char* path : {"/text-detection.onnx", "/text-recognition.onnx"}) {
    EXPECT_EQ(server.count("HEAD", path) + server.count("GET", path), 0) << path;
  }
  EXPECT_TRUE(folder_names(folder).empty());
}

TEST_F(Download, BuiltInRootsOverHttpsAndRedirectsOnlyToHttps) {
  vx_test::ScratchDir served;
  const std::string detection = model_bytes(70'000);
  const std::string recognition = model_bytes(80'000);
  // The files to serve go into a folder of their own, apart from the one that receives the models.
  ASSERT_TRUE(vx::fs::write_atomic(served / "text-detection.onnx", detection, 0644));
  ASSERT_TRUE(vx::fs::write_atomic(served / "text-recognition.onnx", recognition, 0644));
  vx_test::TlsFileServer tls(served.path());
  ASSERT_TRUE(tls.running());
  const std::vector<ModelDownload> list = {
      {tls.url("/text-detection.onnx"), "text-detection.onnx", kDetectionSize, pin(detection)}};

  // Neither the system's store nor the built-in set knows the test's certificate.
  for (TrustRoots roots : {TrustRoots::Platform, TrustRoots::BuiltIn}) {
    HttpAgent agent = http_agent(roots, quick_options());
    vx::Status refused = download_models(agent, folder, list, nullptr, {});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().display(), HasSubstr("certificate"));
  }

  // The tool's server leaves HEAD requests unanswered: they end at the header time-out.
  AgentOptions options = quick_options();
  // Puts the test server's certificate in place of the built-in set. It takes effect only with
  // TrustRoots::BuiltIn, which is why the agent is made with that.
  options.built_in_roots = tls.certificate();
  // These options also allow loopback http, so the same agent can make the first request of each
  // redirect below.
  HttpAgent trusted = http_agent(TrustRoots::BuiltIn, options);
  ASSERT_TRUE(download_models(trusted, folder, list, nullptr, {}));
  EXPECT_EQ(vx_test::read_text(folder / "text-detection.onnx"), detection);

  // A local http server may send the request on to https, never to http.
  HttpServer redirect([&](const HttpRequest& r) {
    HttpReply reply;
    reply.status = 302;
    // "/plain" is a relative address and keeps the scheme of the server that sent it, so it is a
    // redirect to http; the other leads to the TLS server.
    reply.headers = {"Location: " + (r.path == "/to-https" ? tls.url("/text-recognition.onnx")
                                                           : std::string("/plain"))};
    return reply;
  });
  vx::Status plain =
      download_models(trusted, folder,
                      std::vector<ModelDownload>{
                          {redirect.url("/to-http"), "text-recognition.onnx", 1, pin(recognition)}},
                      nullptr, {});
  ASSERT_FALSE(plain);
  EXPECT_THAT(plain.error().display(), HasSubstr("Protocol \"http\" not supported"));
  // The target was not requested at all, so the redirect was refused and not merely its result.
  EXPECT_EQ(redirect.count("GET", "/plain"), 0);
  // The refused redirect left nothing in the folder, so this model is still to be fetched. The
  // size of 1 in the entry is only an estimate and does not stop the real file.
  ASSERT_TRUE(
      download_models(trusted, folder,
                      std::vector<ModelDownload>{{redirect.url("/to-https"),
                                                  "text-recognition.onnx", 1, pin(recognition)}},
                      nullptr, {}));
  EXPECT_EQ(vx_test::read_text(folder / "text-recognition.onnx"), recognition);
}

TEST_F(Download, FolderWritableByOthersIsRefused) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  // Mode 0777: any user could put a file in place of a model or of a download in progress.
  fs::permissions(folder, fs::perms::all);
  HttpAgent agent = quick_agent();
  auto list = both(server);
  vx::Status result = download_models(agent, folder, list, nullptr, {});
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().display(), HasSubstr("may be written by every user"));
  // The folder is examined first, so not even a size is asked for.
  EXPECT_EQ(server.count("HEAD", "/text-detection.onnx"), 0);
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 0);
}

TEST_F(Download, TemporaryFilesAreNewAndNeverFollowLinks) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = filler('n');
    return reply;
  });
  // Under every name this process can give its next temporary files, a link to a file outside
  // or a file of someone else's, taking turns.
  const fs::path victim = scratch.path() / "victim";
  ASSERT_TRUE(vx::fs::write_atomic(victim, std::string_view("keep"), 0644));
  // The names end in a running number that earlier downloads in this process may have moved on, so
  // a whole range is taken and not just the first few.
  constexpr int kPlanted = 300;
  for (int n = 0; n < kPlanted; ++n) {
    fs::path name = folder / fmt::format("text-detection.part-{}-{}.onnx", ::getpid(), n);
    // Even numbers are links and odd ones files, so two numbers in a row meet one of each.
    if (n % 2 == 0) {
      fs::create_symlink(victim, name);
    } else {
      ASSERT_TRUE(vx::fs::write_atomic(name, std::string_view("theirs"), 0644));
    }
  }
  HttpAgent agent = quick_agent();
  auto list = both(server);
  // Two attempts in a row meet one name of each kind.
  for (int i = 0; i < 2; ++i) {
    vx::Status result = download_models(agent, folder, list, nullptr, {});
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().display(),
                HasSubstr("cannot create " + folder.string() + "/text-detection.part-"));
  }
  // One GET for each attempt: a name already taken is an error, which is neither retried nor
  // avoided by going on to the next number.
  EXPECT_EQ(server.count("GET", "/text-detection.onnx"), 2);
  // Writing through a link would have changed this file.
  EXPECT_EQ(vx_test::read_text(victim), "keep");
  // Names that were not created by the download are not removed after its failure either.
  EXPECT_EQ(folder_names(folder).size(), std::size_t{kPlanted});
  for (int n = 1; n < kPlanted; n += 2) {
    EXPECT_EQ(
        vx_test::read_text(folder / fmt::format("text-detection.part-{}-{}.onnx", ::getpid(), n)),
        "theirs");
  }
}

TEST(DownloadCleanup, RemovesOnlyOurTemporaryFilesOlderThanAnHour) {
  vx_test::ScratchDir scratch;
  const fs::path& folder = scratch.path();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Sets the access and modification times to `seconds` ago; a negative value puts them in the
  // future. AT_SYMLINK_NOFOLLOW gives a link itself the age and leaves its target alone.
  auto age = [&](const fs::path& path, long seconds) {
    timespec times[2] = {now, now};
    times[0].tv_sec -= seconds;
    times[1].tv_sec -= seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  auto file = [&](const std::string& name, long seconds) {
    ASSERT_TRUE(vx::fs::write_atomic(folder / name, std::string_view("x"), 0644));
    age(folder / name, seconds);
  };
  // One age on each side of the hour, with enough distance that the running time of the test does
  // not matter.
  constexpr long kHalfHour = 30 * 60;
  constexpr long kTwoHours = 2 * 60 * 60;
  // This file and the next are the only two that should go. Their process numbers differ, so the
  // clean-up is not limited to files of the running process.
  file("text-detection.part-4242-0.onnx", kTwoHours);
  file("text-recognition.part-7-12.onnx", kTwoHours + 1);
  file("text-recognition.part-4242-1.onnx", kHalfHour);
  // Two hours ahead of the clock, as after a clock was set back; such a file does not count as
  // old.
  file("text-detection.part-4242-2.onnx", -kTwoHours);
  // All old enough, but each name misses the pattern in some way: no numbers, a letter for a
  // number, an absent second number, no ".onnx" at the end or text after it, nothing before
  // ".part-", or no hyphen after "part".
  for (const char* name :
       {"text-detection.onnx", "notes.part-.txt", "a.part-1-2", "a.part-x-2.onnx", "a.part-1-.onnx",
        "a.part-1-2.onnx.keep", ".part-1-2.onnx", "a.part1-2.onnx"}) {
    file(name, kTwoHours);
  }
  // The name and age fit, but it is a folder, and only regular files are removed.
  fs::create_directory(folder / "b.part-1-2.onnx");
  age(folder / "b.part-1-2.onnx", kTwoHours);
  file("outside", kTwoHours);
  // The link is old and fits by name as well. Both it and its target have to stay.
  fs::create_symlink(folder / "outside", folder / "c.part-1-2.onnx");
  age(folder / "c.part-1-2.onnx", kTwoHours);

  cleanup_partial(folder);
  // 13 of the 15 entries remain.
  EXPECT_EQ(folder_names(folder),
            (std::vector<std::string>{
                ".part-1-2.onnx", "a.part-1-.onnx", "a.part-1-2", "a.part-1-2.onnx.keep",
                "a.part-x-2.onnx", "a.part1-2.onnx", "b.part-1-2.onnx", "c.part-1-2.onnx",
                "notes.part-.txt", "outside", "text-detection.onnx",
                "text-detection.part-4242-2.onnx", "text-recognition.part-4242-1.onnx"}));
  // A folder that does not exist is no error; the call just returns.
  cleanup_partial(folder / "missing");
}

TEST(DownloadEndpoint, BuildSettingWithAnEnvironmentOverride) {
  constexpr const char* kVariable = "VANTELORIX_OCR_MODEL_ENDPOINT";
  ::unsetenv(kVariable);
  const std::string built = built_in::kEndpoint;
  // The trailing slash is needed because the file name is appended to the endpoint as it is.
  EXPECT_TRUE(built.starts_with("https://") && built.ends_with("/")) << built;
  EXPECT_EQ(model_url("text-detection.onnx"), built + "text-detection.onnx");
  ::setenv(kVariable, "http://127.0.0.1:9/models/", 1);
  // The variable takes the place of the whole endpoint, and it is read at each call, so setting it
  // between two calls is enough.
  EXPECT_EQ(model_url("text-recognition.onnx"), "http://127.0.0.1:9/models/text-recognition.onnx");
  ::setenv(kVariable, "", 1);
  // An empty variable counts as not set; otherwise the URLs would be bare file names.
  EXPECT_EQ(model_endpoint(), built);
  ::unsetenv(kVariable);
}

// The application's list: both models at the endpoint with their expected sizes and the pins of
// the bundled models' SHA256SUMS.
TEST(DownloadEndpoint, DefaultDownloadsArePinnedToTheBundledModels) {
  std::map<std::string, std::string> sums;
  std::istringstream listing(
      vx_test::read_text(fs::path(VX_SOURCE_DIR) / "resources/ocr-models/SHA256SUMS"));
  for (std::string line; std::getline(listing, line);) {
    // A line is 64 digits, two separator characters and the name, so the name starts at index 66.
    // Shorter lines hold no name and are passed over.
    if (line.size() > 66) sums[line.substr(66)] = line.substr(0, 64);
  }
  ::unsetenv("VANTELORIX_OCR_MODEL_ENDPOINT");
  // Made after the variable is cleared, as the override would change the URLs compared below.
  const std::vector<ModelDownload> list = default_downloads();
  ASSERT_EQ(list.size(), 2u);
  const std::pair<std::string, std::uint64_t> expected[] = {{"text-detection.onnx", 2'500'000},
                                                            {"text-recognition.onnx", 9'700'000}};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& [name, size] = expected[i];
    EXPECT_EQ(list[i].file_name, name);
    EXPECT_EQ(list[i].url, std::string(built_in::kEndpoint) + name);
    EXPECT_EQ(list[i].size, size);
    // sums[name] is an empty string for a model that the listing lacks, and an empty pin would
    // equal it. The form check on the next line catches that.
    EXPECT_EQ(list[i].sha256, sums[name]) << name;
    EXPECT_TRUE(is_sha256_hex(list[i].sha256)) << list[i].sha256;
  }
}

TEST(DownloadEndpoint, BuiltInRootsAreTheSystemBundleAtBuildTime) {
  const fs::path bundle = "/etc/ssl/certs/ca-certificates.crt";
  // The path is that of Debian-like systems; elsewhere there is nothing to compare with.
  if (!fs::exists(bundle)) GTEST_SKIP() << "no " << bundle;
  // Compared byte for byte, so after an update of the system's certificates the program has to be
  // built again for this to hold.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(built_in::kRoots), built_in::kRootsSize),
            vx_test::read_text(bundle));
}

}  // namespace
}  // namespace vx_ocr::models
