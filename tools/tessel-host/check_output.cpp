/*
 * Turns a finished run's results into console lines and a JSON document, only reading the report.
 * The JSON is built by hand in one string: the run's identity, the checks, the groups, then the
 * totals. Text from the report goes in through jsonString, which does the escaping. The totals are
 * counted afresh from the list of checks, so they always agree with it.
 */
#include "tools/tessel-host/check_output.h"

#include <cmath>

#include "tessel/core/format.h"
#include "tessel/core/utf.h"

namespace tessel::host::cli::check {

namespace {

// A JSON string: the text's bytes with quotes, backslashes and control
// characters escaped; invalid UTF-8 (a plug-in's text) becomes U+FFFD.
std::string jsonString(std::string_view s) {
  std::string out = "\"";
  // Each branch moves `i` on itself; decodeUTF8 gets it by reference and must advance it, or the
  // loop would not end.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          out += Sprintf("\\u%04X", static_cast<uint32_t>(c));
      }
      ++i;
    } else {
      // A whole UTF-8 sequence, or the replacement character for a byte
      // that starts none.
      char32_t r = 0;
      decodeUTF8(s, i, r);
      appendUTF8(out, r);
    }
  }
  return out + "\"";
}

std::string jsonNumber(double v) {
  // JSON has no way to write NaN or infinity.
  if (!std::isfinite(v)) return "null";
  // Whole numbers print without a fraction, 3.0 as 3. Below 1e15 the cast to int64_t cannot
  // overflow and the double is exact.
  if (v == std::floor(v) && std::fabs(v) < 1e15) return Sprintf("%d", static_cast<int64_t>(v));
  return FormatFloat(v);
}

}  // namespace

int RunReport::Count(Status s) const {
  int n = 0;
  for (const CheckLine& c : checks) n += c.status == s;
  return n;
}

std::string LineText(const CheckLine& c) {
  std::string line = Sprintf("%s %s: %s", StatusName(c.status), c.group, c.title);
  if (!c.detail.empty()) line += " -- " + c.detail;
  // One line, whatever a plug-in's text holds.
  for (char& ch : line) {
    // Only the copy is flattened; the JSON keeps the line breaks, escaped.
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  return line;
}

std::string SummaryText(const RunReport& r) {
  std::string s = Sprintf("%d passed, %d failed", r.Count(Status::Pass), r.Count(Status::Fail));
  if (int w = r.Count(Status::Warn); w > 0) s += Sprintf(", %d warning%s", w, w == 1 ? "" : "s");
  return s;
}

std::string JsonText(const RunReport& r) {
  std::string j = "{\n";
  j += "  \"bundle\": " + jsonString(r.bundle) + ",\n";
  j += "  \"module\": " + jsonString(r.module) + ",\n";
  j += "  \"class\": {\"index\": " + jsonNumber(static_cast<double>(r.classIndex)) + ", \"name\": " +
       jsonString(r.className) + ", \"cid\": " + jsonString(r.cid) + "},\n";
  j += "  \"checks\": [";
  // The comma goes before each element but the first, since JSON allows none after the last.
  for (size_t i = 0; i < r.checks.size(); ++i) {
    const CheckLine& c = r.checks[i];
    j += i == 0 ? "\n" : ",\n";
    // The object stays open so that optional keys can follow. Keys from `texts` and `numbers` land
    // beside the fixed ones and must differ from them.
    j += "    {\"group\": " + jsonString(c.group) + ", \"title\": " + jsonString(c.title) +
         ", \"status\": " + jsonString(StatusName(c.status)) + ", \"detail\": " + jsonString(c.detail);
    for (const auto& [k, v] : c.texts) j += ", " + jsonString(k) + ": " + jsonString(v);
    for (const auto& [k, v] : c.numbers) j += ", " + jsonString(k) + ": " + jsonNumber(v);
    if (!c.functions.empty()) {
      j += ", \"functions\": {";
      for (size_t k = 0; k < c.functions.size(); ++k) {
        j += (k == 0 ? "" : ", ") + jsonString(c.functions[k].first) + ": " +
             jsonNumber(static_cast<double>(c.functions[k].second));
      }
      j += "}";
    }
    if (!c.stack.empty()) {
      j += ", \"stack\": [";
      for (size_t k = 0; k < c.stack.size(); ++k) {
        const Frame& f = c.stack[k];
        // The std::string makes this a concatenation; two plain literals cannot be added.
        j += (k == 0 ? "" : ", ") + std::string("{\"function\": ") + jsonString(f.symbol) +
             ", \"module\": " + jsonString(f.module) + ", \"offset\": " + jsonString(Sprintf("0x%x", f.offset)) + "}";
      }
      j += "]";
    }
    j += "}";
  }
  j += r.checks.empty() ? "],\n" : "\n  ],\n";
  j += "  \"groups\": [";
  for (size_t i = 0; i < r.groups.size(); ++i) {
    const GroupRun& g = r.groups[i];
    j += i == 0 ? "\n" : ",\n";
    // Rounded to milliseconds: 1.23456 becomes 1.235.
    j += "    {\"name\": " + jsonString(g.name) + ", \"seconds\": " + jsonNumber(std::round(g.seconds * 1000) / 1000) +
         ", \"end\": " + jsonString(g.end) + ", \"output\": " + jsonString(g.output) + "}";
  }
  j += r.groups.empty() ? "],\n" : "\n  ],\n";
  j += Sprintf("  \"passed\": %d,\n  \"failed\": %d,\n  \"warnings\": %d,\n  \"skipped\": %d\n}\n",
               r.Count(Status::Pass), r.Count(Status::Fail), r.Count(Status::Warn), r.Count(Status::Skip));
  return j;
}

}  // namespace tessel::host::cli::check
