// hostsim's reader of the transfer language: SELECT, REPLACE ... INTO,
// OPTIONS and EXTRACT statements cut into clauses and tokens. Nothing here
// knows SQL; the transfer function maps the tokens onto its catalogue.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace hsft {

enum class TokKind { Name, Number, String, Punct };

struct Token {
  TokKind kind = TokKind::Punct;
  std::string text;       // a string's text without its quotes, '' undone
  std::string qualifier;  // "T01" of "T01.NAME"
  size_t offset = 0;
};

struct FileSpec {
  std::string lib, file, member;  // member "" = the first one
};

struct SelectItem {
  std::vector<Token> tokens;
};

struct Select {
  std::vector<SelectItem> items;
  std::vector<FileSpec> files;
  bool inner = false;
  std::vector<Token> where, group_by, having, order_by;
};

struct Replace {
  bool all = true;
  std::vector<std::string> names;
  FileSpec target;
  std::map<std::string, std::string> options;  // CRTFILE -> YES, FILETEXT -> text ...
};

enum class StmtKind { Select, Replace, Options, ExtractTables, ExtractColumns };

struct Parsed {
  StmtKind kind = StmtKind::Select;
  Select select;
  Replace replace;
  std::map<std::string, std::string> options;
  std::string pattern;
  std::vector<FileSpec> files;
};

// false with a short reason and the offset of the fault.
bool ParseStatement(const std::string& text, Parsed& out, std::string& error, size_t& offset);
// Cuts clause text into tokens; false at a character the language lacks.
bool Tokenize(const std::string& text, size_t base, std::vector<Token>& out, std::string& error,
              size_t& offset);
FileSpec ParseFileSpec(const std::string& text);
// "<join> AND (<where>)" of a partial outer join: the join condition and
// the selection apart; without that shape all of it is the join condition.
void SplitJoinCondition(const std::vector<Token>& where, std::vector<Token>& on,
                        std::vector<Token>& rest);

}  // namespace hsft
