// hostsim's demo library for the transfer function: customers and their
// orders (joinable on CUSTNO), numbers of every host type with negative
// values, dates, times and timestamps, a hex field and a source file.
#include "fthost.h"

// Builds a small library through the same hsft_ functions that define files, members and rows
// elsewhere. A file must exist before its members, and a member before its rows. The running
// result short-circuits, so after the first failure no further step is tried. Creating a file that
// already exists fails, so the database must not hold these files yet.
bool hsft_create_demo() {
  const std::string lib = "NB400DEMO";
  bool ok = hsft_create_file(lib, "CUSTOMER", false,
                             {{"CUSTNO", kHfZoned, 6, 6, 0, "Customer number"},
                              {"NAME", kHfChar, 20, 0, 0, "Name"},
                              {"CITY", kHfChar, 15, 0, 0, "City"},
                              {"BALANCE", kHfPacked, 5, 9, 2, "Balance"},
                              {"CREDIT", kHfBinary, 4, 9, 2, "Credit limit"},
                              {"SINCE", kHfDate, 10, 0, 0, "Customer since"}},
                             "Customers") &&
            hsft_create_member(lib, "CUSTOMER", "CUSTOMER", "All customers");
  // Values are logical text in field order, one for each field. A balance of 1250.75 is given with
  // its point; the packed form is made when a record is received.
  const std::vector<std::vector<std::string>> customers = {
      {"1001", "Arlen Fabrics", "Leeds", "1250.75", "5000.00", "1988-03-14"},
      {"1002", "Brook & Sons", "Rouen", "-310.20", "2500.00", "1990-11-02"},
      {"1003", "Citadel Tools", "Kassel", "0.00", "0.00", "1991-06-30"},
      {"1004", "Dorrit Müller", "Graz", "98765.43", "-100.50", "1979-01-01"}};
  for (const auto& c : customers) ok = ok && hsft_insert(lib, "CUSTOMER", "CUSTOMER", c);
  ok = ok && hsft_create_file(lib, "ORDERS", false,
                              {{"ORDNO", kHfPacked, 4, 7, 0, "Order number"},
                               {"CUSTNO", kHfZoned, 6, 6, 0, "Customer number"},
                               {"AMOUNT", kHfPacked, 6, 11, 2, "Amount"},
                               {"QTY", kHfBinary, 2, 4, 0, "Quantity"},
                               {"ORDDATE", kHfDate, 10, 0, 0, "Order date"},
                               {"ORDTIME", kHfTime, 8, 0, 0, "Order time"},
                               {"STAMP", kHfTimestamp, 26, 0, 0, "Changed"},
                               {"FLAGS", kHfHex, 2, 0, 0, "Flags"}},
                              "Orders") &&
       hsft_create_member(lib, "ORDERS", "ORDERS", "Open orders") &&
       hsft_create_member(lib, "ORDERS", "ARCHIVE", "Closed orders");
  const std::vector<std::vector<std::string>> orders = {
      {"500001", "1001", "199.99", "3", "1992-04-01", "09.15.00", "1992-04-01-09.15.00.000000", "0001"},
      {"500002", "1002", "-45.50", "-1", "1992-04-02", "14.30.10", "1992-04-02-14.30.10.250000", "8000"},
      {"500003", "1001", "12000.00", "120", "1992-04-03", "23.59.59", "1992-04-03-23.59.59.999999", "FFFF"}};
  // The last value is hex text taken in pairs: "8000" is stored as the two bytes 80 and 00.
  for (const auto& o : orders) ok = ok && hsft_insert(lib, "ORDERS", "ORDERS", o);
  ok = ok && hsft_insert(lib, "ORDERS", "ARCHIVE",
                         {"400001", "1003", "10.00", "1", "1991-12-24", "08.00.00",
                          "1991-12-24-08.00.00.000000", "0000"});
  // For a source file just the length of the first field given is used; the file gets sequence,
  // date and text fields, which is why the rows below have three values.
  ok = ok && hsft_create_file(lib, "QCLSRC", true, {{"SRCDTA", kHfChar, 80, 0, 0, ""}}, "CL source") &&
       hsft_create_member(lib, "QCLSRC", "HELLO", "Greets the user");
  const char* const lines[] = {"PGM", "  SNDPGMMSG MSG('Hello from the demo host.')", "ENDPGM"};
  int seq = 0;
  for (const char* l : lines) {
    seq += 1;
    // The sequence numbers come out as 1.00, 2.00 and 3.00, the same steps DoSend gives to
    // received source records.
    ok = ok && hsft_insert(lib, "QCLSRC", "HELLO", {std::to_string(seq) + ".00", "0", l});
  }
  return ok;
}
