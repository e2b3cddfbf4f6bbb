#pragma once
// TDataBaseQuery: one driver statement bound to a connection. A query's result is read
// whole into an in-memory DataSet on Open (field kinds from the driver's column metadata,
// then the connection's data type map); cursor operations work on that dataset. OpenPacked
// reads it into a PackedDataSet instead, for a large result that is only passed on.
// Parameters are written ":Name" in the SQL text (outside literals) and bound by name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dataset.h"
#include "common/packed_dataset.h"
#include "common/params.h"
#include "data/connection_settings.h"

namespace zant {

class TDataBaseConnection;

class TDataBaseQuery {
 public:
  explicit TDataBaseQuery(TDataBaseConnection& connection) : connection_(&connection) {}
  virtual ~TDataBaseQuery() = default;
  TDataBaseQuery(const TDataBaseQuery&) = delete;
  TDataBaseQuery& operator=(const TDataBaseQuery&) = delete;

  TDataBaseConnection& DataBaseConnection() const { return *connection_; }
  TDriverOption Driver() const;

  //! The statement text (already prepared: templates filled, brackets rewritten).
  void SetSQL(std::string text);
  void SetSQL(const std::vector<std::string>& lines);  //!< joined with CR LF
  const std::string& SQL() const { return sql_; }

  //! The parameters the SQL text names (":Name", outside literals), in order of first
  //! appearance; values unassigned until set. Rebuilt when the SQL changes.
  TParams& Params() { return params_; }
  const TParams& Params() const { return params_; }
  int ParamCount() const { return static_cast<int>(params_.Count()); }
  //! When false, Open and ExecSQL hand the text to the driver without parameter markers.
  bool ParamCheck = true;
  bool AutoPrepare = false;
  bool UniDirectional = false;

  //! Runs a row-returning statement and reads every row. Throws EDatabaseError with the
  //! driver's message.
  void Open();
  //! The same rows and fields as Open reads, packed; the query stays closed (Result() empty).
  PackedDataSet OpenPacked();
  //! Runs a statement that returns no rows. Throws EDatabaseError.
  void ExecSQL();
  void Close();
  bool Active() const { return active_; }

  DataSet& Result() { return result_; }
  const DataSet& Result() const { return result_; }
  void First() { result_.First(); }
  void Next() { result_.Next(); }
  bool Eof() const { return result_.Eof(); }
  const std::vector<FieldDef>& Fields() const { return result_.Fields(); }
  Variant GetFieldValue(std::string_view field) const { return result_.Value(field); }
  void SetFieldValue(std::string_view field, Variant value) { result_.SetValue(field, std::move(value)); }

  //! Rows affected by the last ExecSQL (driver's count; -1 when unknown).
  std::int64_t RowsAffected() const { return rows_affected_; }

 protected:
  //! Driver hooks. `sql` still holds ":Name" markers; `names` lists, per marker in text
  //! order, the parameter it refers to (a name may repeat), and `PositionalSQL()` gives
  //! the text with each marker replaced by "?".
  struct Statement {
    std::string sql;             //!< as set
    std::string positional_sql;  //!< markers replaced by "?"
    std::vector<std::string> marker_names;
  };
  virtual void DoOpen(const Statement& st, const TParams& params, DataSet& result) = 0;
  //! DoOpen's result, packed. This default packs what DoOpen read; a driver that can read
  //! its rows straight into packed form overrides it.
  virtual void DoOpenPacked(const Statement& st, const TParams& params, PackedDataSet& result);
  virtual std::int64_t DoExec(const Statement& st, const TParams& params) = 0;

 private:
  //! The statement as set, or without parameter markers when ParamCheck is off (each kept
  //! ready: a statement run many times is not copied at every run).
  const Statement& EffectiveStatement() const;

  TDataBaseConnection* connection_;
  std::string sql_;
  Statement statement_, unmarked_statement_;
  TParams params_;
  DataSet result_;
  bool active_ = false;
  std::int64_t rows_affected_ = -1;
};

}  // namespace zant
