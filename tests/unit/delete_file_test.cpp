#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/files.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::set<std::string> filesHere() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

void make(std::initializer_list<const char*> names) {
  for (const char* name : names) std::ofstream(name) << "x";
}

TEST(DeleteFileTest, PatternsDeleteEveryMatchingFileOfTheDirectory) {
  struct Case {
    const char* pattern;
    std::set<std::string> left;
  };
  const std::initializer_list<const char*> files = {
      "temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp", "wftemx.dbf",
      "wftem",    "temp1.dbf",  "temp2.dbf", "temp3.dbf", "a[b",       "words.dbf"};
  const Case cases[] = {
      {"temp*.dbf", {"temp.dbt", "xtemp.dbf", "wftem1.tmp", "wftemx.dbf", "wftem", "a[b", "words.dbf"}},
      {"wftem*.*", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem", "temp1.dbf",
                    "temp2.dbf", "temp3.dbf", "a[b", "words.dbf"}},
      {"temp?.dbf", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp",
                     "wftemx.dbf", "wftem", "a[b", "words.dbf"}},
      {"temp[13].dbf", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp",
                        "wftemx.dbf", "wftem", "temp2.dbf", "a[b", "words.dbf"}},
      {"temp[!1-2].dbf", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp",
                          "wftemx.dbf", "wftem", "temp1.dbf", "temp2.dbf", "a[b", "words.dbf"}},
      // A "[" that opens no set stands for itself.
      {"a[b", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp", "wftemx.dbf",
               "wftem", "temp1.dbf", "temp2.dbf", "temp3.dbf", "words.dbf"}},
  };
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    make(files);
    deleteFile(c.pattern);
    EXPECT_EQ(filesHere(), c.left) << c.pattern;
  }
}

TEST(DeleteFileTest, PlainNamesDeleteOneFile) {
  testsupport::ScratchDir dir;
  make({"matrix.txt", "matrix.dbf"});
  deleteFile("matrix.txt");
  EXPECT_EQ(filesHere(), (std::set<std::string>{"matrix.dbf"}));
}

TEST(DeleteFileTest, NothingToDeleteIsSilent) {
  testsupport::ScratchDir dir;
  make({"words.dbf"});
  fs::create_directory("temp9.dbf");
  deleteFile("coocc.dat");
  deleteFile("temp*.dbf");  // matches only a directory, which stays
  deleteFile("zz*.*");
  deleteFile("");
  EXPECT_EQ(filesHere(), (std::set<std::string>{"words.dbf", "temp9.dbf"}));
}

}  // namespace
}  // namespace platform
