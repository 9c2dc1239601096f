#pragma once
// The table layer, declared only: enough for a row header to name its description and its
// companion, so that code that merely passes rows around (screens, calculations) does not parse
// the table layer and the JSON library. Code that reads or writes rows includes core/db/table.h.
namespace vellumar::db {

template <class Row>
class Table;
template <class Row>
const Table<Row>& tableOf();
template <class Row>
class Companion;

}  // namespace vellumar::db
