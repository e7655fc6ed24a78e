// Request statements for the host's transfer function: receive (SELECT),
// record count, send (REPLACE ... INTO), OPTIONS and the catalogue
// statements; the SQL clause store and its profile keys; the PC decimal
// point character.
//
// Every keyword and blank of these texts is what the transfer function
// parses, so they are built exactly. A statement never exceeds the 4096-byte
// transfer buffer (terminating zero included).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ftstate.h"

namespace ft {

constexpr size_t kStatementBufferSize = 4096;

enum ClauseIndex : int { kClauseSelect, kClauseWhere, kClauseGroupBy, kClauseHaving,
                         kClauseOrderBy, kClauseJoinBy, kClauseCount };

struct ClauseStore {
  // A missing text is nullopt; an empty text is "".
  std::array<std::optional<std::string>, kClauseCount> texts;
  uint16_t PARTOUT = 1;
  bool complete() const;
};

struct StatementState {
  ClauseStore clauses;
  char decimalPoint = '.';
  bool countGrouped = false;    // GROUP BY or HAVING in the count query
  bool countAggregate = false;  // the SELECT text aggregates: no count query
};

StatementState& statement_state();
void reset_statement_state();

// All builders: 1 with the statement in `out`, 0 (and `out` empty) on failure.
int BuildTransferStatement(const MainDialogTexts& dlg, std::string& out);
int BuildSelectStatement(const MainDialogTexts& dlg, std::string& out);
// `fileName` given: the count of that one file (the field list).
int BuildCountStatement(const MainDialogTexts& dlg, const std::string* fileName, std::string& out);
int BuildReplaceStatement(const MainDialogTexts& dlg, std::string& out);
int BuildReplaceClause(const MainDialogTexts& dlg, std::string& out);
int BuildOptionsStatement(std::string& out);
// "EXTRACT TABLES " and the last element of the list being edited.
int BuildExtractTablesStatement(std::string_view listText, std::string& out);
// "EXTRACT COLUMNS  " and the file text.
int BuildExtractColumnsStatement(std::string_view fileText, std::string& out);

int SetDecimalPoint();
char DecimalPoint();

int InitClauseTexts();
int FreeClauseTexts();
int ReadClauseTexts(const std::string& profileFile);
int WriteClauseTexts(const std::string& profileFile);

}  // namespace ft
