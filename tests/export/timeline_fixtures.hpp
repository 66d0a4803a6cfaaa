// What the timeline tests ask of written documents: XML checked by xmllint (well-formed, then the
// values of XPath expressions), identifiers in the UUID form, zip packages listed and read by unzip.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fs.hpp"
#include "support/process.hpp"

namespace tamrix::exporting::testing {

inline std::string run_tool(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  EXPECT_TRUE(out && out->exit.success())
      << argv.front() << " " << argv.back() << ": " << (out ? out->stderr_text : out.error());
  return out ? out->stdout_text : std::string();
}

// The file checked by xmllint as well-formed, then each expression's value.
inline std::vector<std::string> xml_file_check(const std::filesystem::path& file,
                                               const std::vector<std::string>& xpaths) {
  run_tool({"xmllint", "--noout", file.string()});
  std::vector<std::string> values;
  for (const std::string& xpath : xpaths) {
    std::string value = run_tool({"xmllint", "--xpath", xpath, file.string()});
    if (value.ends_with('\n')) value.pop_back();
    values.push_back(std::move(value));
  }
  return values;
}

// An FCPXML file checked against the format's structure (fcpxml_structure.dtd: every element in its
// place, no attribute the format lacks), then as above.
inline std::vector<std::string> fcpxml_file_check(const std::filesystem::path& file,
                                                  const std::vector<std::string>& xpaths) {
  run_tool({"xmllint", "--noout", "--dtdvalid", std::string(TAMRIX_SOURCE_DIR) + "/tests/export/fcpxml_structure.dtd",
            file.string()});
  return xml_file_check(file, xpaths);
}

// A document checked as above, the FCPXML structure too when `fcpxml`.
inline std::vector<std::string> xml_check(const std::string& document, const std::vector<std::string>& xpaths,
                                          bool fcpxml = false) {
  auto dir = fs::PrivateTempDir::create("tamrix-xml-check-");
  if (!dir) return {};
  const std::filesystem::path file = dir->path() / "document.xml";
  EXPECT_TRUE(fs::atomic_write(file, document));
  return fcpxml ? fcpxml_file_check(file, xpaths) : xml_file_check(file, xpaths);
}

inline bool is_uuid_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = id[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

// The names of a zip's entries in their order, and one entry's bytes.
inline std::vector<std::string> zip_entries(const std::filesystem::path& zip) {
  std::vector<std::string> names;
  const std::string listing = run_tool({"unzip", "-Z1", zip.string()});
  std::size_t start = 0;
  for (std::size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(listing.substr(start, end - start));
  }
  return names;
}
inline std::string zip_entry(const std::filesystem::path& zip, const std::string& name) {
  return run_tool({"unzip", "-p", zip.string(), name});
}

}  // namespace tamrix::exporting::testing
