// The clash result's three forms: JSON for programs, text for people, CSV for tables.
#include <fmt/format.h>

#include <boost/json.hpp>
#include <string>

#include "VLXToolkitClash.h"

namespace vlxdoc {
namespace {

// A value outside the three cases falls past the switch and prints as "document", so a new kind of
// allowance reads wrongly until it has a case here.
const char* Why(ClashAllowance why) {
  switch (why) {
    case ClashAllowance::Document:
      return "document";
    case ClashAllowance::File:
      return "file";
    case ClashAllowance::Parent:
      return "parent";
  }
  return "document";
}

// Two indices into the result's products, in the pair's own order. They match the "index" that
// ClashJson writes for each product, so a program can look up names there.
boost::json::array Pair(const ClashPair& pair) { return {pair[0], pair[1]}; }

// A product as people read it: its path, or its part number for the root.
std::string Named(const ClashResult& result, std::size_t index) {
  // The index must be a position within products; nothing here checks it.
  const ClashProduct& product = result.products[index];
  return product.path.empty() ? product.partNumber : product.path;
}

// Makes one CSV field. Text without a comma, quote or line break goes out unchanged; other text is
// wrapped in quotes with each inner quote doubled, so a"b,c becomes "a""b,c".
std::string Quoted(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

// Pairs stay as indices here, where the text and CSV forms write names. Each array is filled
// locally and then moved into the object, so none may be used after its move.
std::string ClashJson(const ClashResult& result) {
  boost::json::object out;
  out["version"] = 1;
  out["assembly"] = result.assembly;
  boost::json::object times{{"first", result.times.first},
                            {"last", result.times.last},
                            {"samples", result.times.samples}};
  // The key is written even without a step, as null, so a reader can tell a missing step from a
  // step of zero.
  times["step"] = result.times.step ? boost::json::value(*result.times.step) : boost::json::value(nullptr);
  out["times"] = std::move(times);
  boost::json::array products;
  for (std::size_t i = 0; i < result.products.size(); ++i)
    products.push_back(boost::json::object{{"index", i},
                                           {"path", result.products[i].path},
                                           {"partNumber", result.products[i].partNumber},
                                           {"file", result.products[i].file}});
  out["products"] = std::move(products);
  boost::json::array allowed;
  for (const ClashAllowed& a : result.allowed)
    allowed.push_back(boost::json::object{{"pair", Pair(a.pair)}, {"why", Why(a.why)}});
  out["allowed"] = std::move(allowed);
  boost::json::array contacts;
  for (const ClashContact& c : result.contacts) {
    boost::json::array intervals;
    for (const ClashInterval& i : c.intervals) {
      boost::json::object interval{{"first", i.first}, {"last", i.last}};
      // A missing depth is null, not 0; the count of contacts is written either way.
      interval["depth"] = i.depth ? boost::json::value(*i.depth) : boost::json::value(nullptr);
      interval["contacts"] = i.contacts;
      intervals.push_back(std::move(interval));
    }
    contacts.push_back(boost::json::object{{"pair", Pair(c.pair)}, {"intervals", std::move(intervals)}});
  }
  out["contacts"] = std::move(contacts);
  // The key exists only when a clearance was asked for: an empty array means that no pair was
  // within it, a missing key that none was looked for.
  if (result.clearanceAsked) {
    boost::json::array clearances;
    for (const ClashClearance& c : result.clearances)
      clearances.push_back(boost::json::object{{"pair", Pair(c.pair)}, {"time", c.time}, {"distance", c.distance}});
    out["clearances"] = std::move(clearances);
  }
  boost::json::array warnings;
  for (const std::string& w : result.warnings) warnings.push_back(boost::json::string(w));
  out["warnings"] = std::move(warnings);
  // serialize puts the whole object on one line; the newline ends it.
  return boost::json::serialize(out) + "\n";
}

// One line per contact interval, then one per clearance, then a summary that is written even when
// nothing was found. Numbers are rounded for reading: with {:.4g}, 12.3456 s shows as 12.35 s.
std::string ClashText(const ClashResult& result) {
  std::string text;
  for (const ClashContact& c : result.contacts)
    for (const ClashInterval& i : c.intervals)
      text += fmt::format("contact  {} / {}: {:.4g} s to {:.4g} s, {}\n", Named(result, c.pair[0]),
                          Named(result, c.pair[1]), i.first, i.last,
                          i.depth ? fmt::format("{:.3f} mm deep", *i.depth) : fmt::format("{} contacts", i.contacts));
  for (const ClashClearance& c : result.clearances)
    text += fmt::format("clearance  {} / {}: {:.3f} mm at {:.4g} s\n", Named(result, c.pair[0]),
                        Named(result, c.pair[1]), c.distance, c.time);
  // A pair may touch several times, so intervals are counted apart from pairs: two pairs with 1
  // and 3 intervals give "2 pairs in contact (4 intervals)".
  std::size_t intervals = 0;
  for (const ClashContact& c : result.contacts) intervals += c.intervals.size();
  text += fmt::format("{} products with a shape, {} times from {:.4g} s to {:.4g} s: ", result.products.size(),
                      result.times.samples, result.times.first, result.times.last);
  text += result.contacts.empty() ? std::string("no contact")
                                  : fmt::format("{} pairs in contact ({} intervals)", result.contacts.size(), intervals);
  if (result.clearanceAsked) text += fmt::format(", {} pairs within the clearance", result.clearances.size());
  text += fmt::format(", {} pairs allowed\n", result.allowed.size());
  return text;
}

// Both kinds of row share the header's eight columns, so a column added to the header needs a
// place in both formats. A contact leaves distance_mm empty. The plain {} keeps each number's full
// precision, unlike the rounded text form.
std::string ClashCsv(const ClashResult& result) {
  std::string text = "kind,first,second,time,last,depth_mm,contacts,distance_mm\n";
  for (const ClashContact& c : result.contacts)
    for (const ClashInterval& i : c.intervals)
      text += fmt::format("contact,{},{},{},{},{},{},\n", Quoted(Named(result, c.pair[0])),
                          Quoted(Named(result, c.pair[1])), i.first, i.last,
                          i.depth ? fmt::format("{}", *i.depth) : std::string(), i.contacts);
  // A clearance has a single moment, put under time; the run of commas leaves last, depth_mm and
  // contacts empty.
  for (const ClashClearance& c : result.clearances)
    text += fmt::format("clearance,{},{},{},,,,{}\n", Quoted(Named(result, c.pair[0])),
                        Quoted(Named(result, c.pair[1])), c.time, c.distance);
  return text;
}

}  // namespace vlxdoc
