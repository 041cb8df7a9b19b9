#include "ocr/redact/patterns.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/panic.hpp"
#include "base/utf8.hpp"

namespace vx_ocr::redact::patterns {
namespace {

constexpr std::string_view kMonths =
    R"re((?:jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?))re";
constexpr std::string_view kStreetSuffixes =
    R"re((?:Street|St|Avenue|Ave|Av|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Place|Pl|Square|Sq|Terrace|Ter|Way|Parkway|Pkwy|Highway|Hwy|Circle|Cir|Trail|Trl|Alley|Aly|Crescent|Cres|Close|Row|Plaza|Plz|Route|Rte))re";
constexpr std::string_view kNameWords =
    R"re(((?:[A-Z][a-z'\-]+|[A-Z]{2,}\b|[A-Z]\.)(?:\s+(?:[A-Z][a-z'\-]+|[A-Z]{2,}\b|[A-Z]\.)){0,3}))re";

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (const std::string_view p : parts) s += p;
  return s;
}

// A match attempt that needs more steps than this ends the search ("no more matches"), so
// text built to make a pattern backtrack costs bounded time at each start position. Real
// matches over recognised lines need a few thousand steps at most.
constexpr std::uint32_t kMatchLimit = 100'000;

struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

struct Compiled {
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
};

Compiled compile(const std::string& pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  Compiled c;
  c.code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
  if (!c.code) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(error, message.data(), message.size());
    vx::panic::report(fmt::format("invalid built-in regex {}: {}", pattern,
                                  reinterpret_cast<const char*>(message.data())));
    std::abort();
  }
  // Without JIT support the interpreter runs the same pattern; nothing else changes.
  pcre2_jit_compile(c.code.get(), PCRE2_JIT_COMPLETE);
  c.context.reset(pcre2_match_context_create(nullptr));
  pcre2_set_match_limit(c.context.get(), kMatchLimit);
  return c;
}

const Compiled& compiled(Id id) {
  static std::array<std::once_flag, kCount> once;
  static std::array<Compiled, kCount> table;
  const auto i = static_cast<std::size_t>(id);
  std::call_once(once[i], [&] { table[i] = compile(source(id)); });
  return table[i];
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a domain label may start here: the caseless class [a-z0-9] also matches the Kelvin
// sign (k) and the long s.
bool may_start_label(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  return is_ascii_alnum(text[at]) || rest.starts_with("\u212a") || rest.starts_with("\u017f");
}

// Where a DOMAIN search that failed at `start` may resume without missing a match. From a
// start, the labels ("label.") follow one another in only one way, and the top-level domain
// is tried after each of them; every later start inside that chain sees a subset of those
// places, so it fails too. The same holds inside the first part that is not a label (one
// ending in a hyphen or not followed by a dot): every start in it shares its end. Only ASCII
// letters and digits count as label characters here, so a chain is never taken longer than
// the engine's.
std::size_t domain_resume(std::string_view text, std::size_t start) {
  std::size_t at = start;
  while (true) {
    const std::size_t unit = at;
    while (at < text.size() && (is_ascii_alnum(text[at]) || (text[at] == '-' && at > unit))) {
      ++at;
    }
    if (at == unit) return std::max(at, start + 1);
    if (at < text.size() && text[at] == '.' && text[at - 1] != '-') {
      ++at;  // one more label
      continue;
    }
    return std::max(at, start + 1);  // the end of the part that is not a label
  }
}

// Calls on_match(ovector, group count) for every successive match.
template <typename OnMatch>
void for_each_match(Id id, std::string_view text, OnMatch on_match) {
  if (!vx::utf8::valid(text)) return;
  const Compiled& c = compiled(id);
  const std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(c.code.get(), nullptr));
  const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  if (id == Id::DOMAIN) {
    // Tried start by start with the skips of domain_resume: the engine's own search retries
    // every start of a long run of labels ("a.a.a.a...") and is quadratic there.
    std::size_t at = 0;
    while (at < text.size()) {
      // Where the character before is an ASCII letter or digit there is no word boundary.
      if (!may_start_label(text, at) || (at > 0 && is_ascii_alnum(text[at - 1]))) {
        const std::size_t step = vx::utf8::sequence_length(text.substr(at));
        at += step == 0 ? 1 : step;
        continue;
      }
      const int rc = pcre2_match(c.code.get(), subject, text.size(), at,
                                 PCRE2_NO_UTF_CHECK | PCRE2_ANCHORED, data.get(), c.context.get());
      if (rc == PCRE2_ERROR_NOMATCH) {
        // The skip holds only where the start failed for want of a domain, not for want of a
        // word boundary: certain when the character before is ASCII punctuation or space.
        const auto before = at > 0 ? static_cast<unsigned char>(text[at - 1]) : ' ';
        if (before < 0x80 && before != '_') {
          at = domain_resume(text, at);
        } else {
          at += vx::utf8::sequence_length(text.substr(at));
        }
        continue;
      }
      if (rc <= 0) return;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
      on_match(ov, static_cast<std::size_t>(rc));
      at = ov[1];
    }
    return;
  }
  std::size_t at = 0;
  while (at <= text.size()) {
    const int rc = pcre2_match(c.code.get(), subject, text.size(), at, PCRE2_NO_UTF_CHECK,
                               data.get(), c.context.get());
    // No match, the match limit, the JIT stack limit and every other error end the search.
    if (rc <= 0) return;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    on_match(ov, static_cast<std::size_t>(rc));
    if (ov[1] > ov[0]) {
      at = ov[1];
    } else {
      // An empty match: resume one character further on.
      const std::size_t step = at < text.size() ? vx::utf8::sequence_length(text.substr(at)) : 1;
      at = ov[1] + (step == 0 ? 1 : step);
    }
  }
}

}  // namespace

std::string source(Id id) {
  switch (id) {
    case Id::EMAIL:
      return R"re((?i)\b[a-z0-9._%+\-]+@[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?)*\.[a-z]{2,}\b)re";
    case Id::URL:
      return R"re((?i)\b(?:(?:https?|ftp)://|www\.)[^\s<>\x22']+)re";
    case Id::DOMAIN:
      return R"re((?i)\b(?:[a-z0-9](?:[a-z0-9\-]*[a-z0-9])?\.)+(?:com|org|net|edu|gov|io|co|app|dev|ai|info|biz|me|us|uk|ca|au|de|fr|nl|ch|eu|jp|in|br|ly|xyz)\b(?:/[^\s<>\x22']*)?)re";
    case Id::PHONE_US:
      return R"re((?:(?:\+1|\b1)[\s.\-]?)?(?:\(\d{3}\)[\s.\-]?|\b\d{3}[\s.\-])\d{3}[\s.\-]\d{4}\b)re";
    case Id::PHONE_INTL:
      return R"re((?:\+|\b00)\d{1,3}(?:[\s.\-/]{0,2}\(?\d{1,5}\)?){1,7})re";
    case Id::PHONE_LOCAL:
      return R"re(\b0\d{1,4}(?:[\s.\-/]\d{2,8}){1,4}\b)re";
    case Id::CARD:
      return R"re(\b\d(?:[ \-]?\d){12,18}\b)re";
    case Id::DIGITS:
      return R"re(\d+)re";
    case Id::SSN:
      return R"re(\b(\d{3})([\- ])(\d{2})([\- ])(\d{4})\b)re";
    case Id::IPV4:
      return R"re(\b(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(?:/\d{1,2})?(?::\d{1,5})?\b)re";
    case Id::IPV6:
      return R"re([0-9A-Fa-f:]{3,})re";
    case Id::IBAN:
      return R"re(\b[A-Z]{2}\d{2}(?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?\b)re";
    case Id::DATE_ISO:
      return R"re(\b(\d{4})[\-/.](\d{1,2})[\-/.](\d{1,2})(?:[T ]\d{1,2}:\d{2}(?::\d{2})?)?\b)re";
    case Id::DATE_NUMERIC:
      return R"re(\b(\d{1,2})([/.\-])(\d{1,2})([/.\-])(\d{4}|\d{2})\b)re";
    case Id::DATE_WRITTEN:
      return concat(
          {R"re((?i)\b(?:(?:mon|tue|wed|thu|fri|sat|sun)[a-z]*\.?,?\s+)?(?:\d{1,2}(?:st|nd|rd|th)?\s+)re",
           kMonths, R"re(\.?,?\s+\d{4}|)re", kMonths,
           R"re(\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+\d{4}|)re", kMonths, R"re(\.?\s+\d{4})\b)re"});
    case Id::STREET:
      return concat(
          {R"re(\b\d{1,6}[A-Za-z]?(?:-\d{1,4})?\s+(?:(?i:[NSEW]|North|South|East|West)\.?\s+)?(?:[A-Z0-9][A-Za-z0-9'\-]*\.?\s+){0,4}(?i:)re",
           kStreetSuffixes,
           R"re()\b\.?(?:,?\s+(?i:Apt|Apartment|Suite|Ste|Unit|Fl|Floor|#)\.?\s*#?[A-Za-z0-9\-]+)?(?:,\s*[A-Z][A-Za-z.\-]*(?:\s+[A-Z][A-Za-z.\-]*){0,3})?(?:,\s*[A-Z]{2}\s+\d{5}(?:-\d{4})?)?)re"});
    case Id::PO_BOX:
      return R"re((?i)\bP\.?\s?O\.?\s+Box\s+\d+\b)re";
    case Id::CITY_STATE_ZIP:
      return R"re(\b[A-Z][A-Za-z.\-]*(?:\s+[A-Z][A-Za-z.\-]*){0,3},\s*[A-Z]{2}\s+\d{5}(?:-\d{4})?\b)re";
    case Id::API_KEY:
      // Cloud access key ids, repository tokens (classic and fine-grained), merge-request
      // tokens, chat bot tokens, payment keys, map keys, assistant keys, JSON Web Tokens and
      // mail-service keys.
      return concat(
          {R"re(\b(?:)re", R"re((?:AKIA|ASIA|ABIA|ACCA|AGPA|AIDA|AROA|ANPA)[A-Z0-9]{16})re",
           R"re(|gh[pousr]_[A-Za-z0-9]{30,255})re", R"re(|github_pat_[A-Za-z0-9_]{22,})re",
           R"re(|glpat-[A-Za-z0-9_\-]{20,})re", R"re(|xox[baprse]-[A-Za-z0-9\-]{10,})re",
           R"re(|(?:sk|pk|rk)_(?:live|test)_[A-Za-z0-9]{16,})re", R"re(|AIza[A-Za-z0-9_\-]{35})re",
           R"re(|sk-(?:ant-|proj-)?[A-Za-z0-9_\-]{20,})re",
           R"re(|eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})re",
           R"re(|SG\.[A-Za-z0-9_\-]{16,}\.[A-Za-z0-9_\-]{16,})re", R"re())re"});
    case Id::SECRET_VALUE:
      return R"re((?i)(?:\b(?:api[_\-\s]?key|apikey|secret(?:[_\-\s]?key)?|access[_\-\s]?(?:key|token)|auth[_\-\s]?token|token|password|passwd|pwd|passcode|pin|client[_\-\s]?secret|private[_\-\s]?key)\s*[:=]|\bbearer)\s*[\x22']?([^\s\x22']{6,}))re";
    case Id::LONG_TOKEN:
      return R"re(\b[A-Za-z0-9_\-+/]{32,}={0,2})re";
    case Id::TITLED_NAME:
      return R"re(\b(?:Mr|Mrs|Ms|Mx|Miss|Dr|Prof|Sir|Madam)\.?\s+((?:[A-Z][a-z'\-]+|[A-Z]\.)(?:\s+(?:[A-Z][a-z'\-]+|[A-Z]\.)){0,2}))re";
    case Id::LABELLED_NAME:
      return concat(
          {R"re((?:(?i:\b(?:full\s+name|first\s+name|last\s+name|surname|name|customer|client|cardholder|card\s+holder|account\s+holder|holder|patient|employee|applicant|attn|attention|recipient|sender|signed\s+by|signature))\s*:|\b(?i:dear))\s*)re",
           kNameWords});
  }
  return {};
}

std::vector<Span> find_all(Id id, std::string_view text) {
  std::vector<Span> spans;
  for_each_match(id, text, [&](const PCRE2_SIZE* ov, std::size_t) {
    spans.push_back({ov[0], ov[1]});
  });
  return spans;
}

std::vector<Captures> captures_all(Id id, std::string_view text) {
  std::vector<Captures> all;
  std::uint32_t groups = 0;
  pcre2_pattern_info(compiled(id).code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  for_each_match(id, text, [&](const PCRE2_SIZE* ov, std::size_t count) {
    Captures c;
    c.groups.resize(groups + 1);
    for (std::size_t g = 0; g < count && g <= groups; ++g) {
      if (ov[2 * g] != PCRE2_UNSET) c.groups[g] = Span{ov[2 * g], ov[2 * g + 1]};
    }
    all.push_back(std::move(c));
  });
  return all;
}

}  // namespace vx_ocr::redact::patterns
