// The schema steps. Times are UTC milliseconds since 1970; a serial, hardware
// id or software version that the phone did not give is NULL; the block is its
// 20 bytes; kinds and steps are the texts of journal/record.cpp's tables.
#include "journal/schema.h"

#include <algorithm>

namespace vostrel {

const std::vector<SchemaStep> &localSchemaSteps() {
    static const std::vector<SchemaStep> steps{
        {1,
         {"CREATE TABLE records ("
          " id INTEGER PRIMARY KEY AUTOINCREMENT,"
          " uuid TEXT NOT NULL UNIQUE,"
          " serial INTEGER,"
          " hardware_id INTEGER,"
          " software_version INTEGER,"
          " time_ms INTEGER NOT NULL,"
          " host TEXT NOT NULL,"
          " user_name TEXT NOT NULL,"
          " program TEXT NOT NULL,"
          " program_version TEXT NOT NULL,"
          " kind TEXT NOT NULL,"
          " failed_step TEXT,"
          " block BLOB NOT NULL CHECK (length(block) = 20),"
          " detail TEXT NOT NULL DEFAULT '',"
          " source TEXT NOT NULL DEFAULT '')",
          "CREATE INDEX records_by_serial ON records (serial, time_ms, id)",
          "CREATE INDEX records_by_time ON records (time_ms, id)",
          // The records that decide whether a write is pending, so that the
          // check stays one index step however many reads a phone has.
          "CREATE INDEX records_writes_by_serial ON records (serial, time_ms, id)"
          " WHERE kind <> 'read' AND source = ''"}},
        // Copies to a shop database: the local row id up to which every
        // record has reached that shop.
        {2,
         {"CREATE TABLE shop_progress ("
          " shop TEXT PRIMARY KEY,"
          " sent_through INTEGER NOT NULL)"}},
    };
    return steps;
}

const std::vector<SchemaStep> &shopSchemaSteps() {
    static const std::vector<SchemaStep> steps{
        {1,
         {"CREATE TABLE vostreltool.records ("
          " uuid uuid PRIMARY KEY,"
          " serial bigint,"
          " hardware_id integer,"
          " software_version integer,"
          " time_ms bigint NOT NULL,"
          " host text NOT NULL,"
          " user_name text NOT NULL,"
          " program text NOT NULL,"
          " program_version text NOT NULL,"
          " kind text NOT NULL,"
          " failed_step text,"
          " block bytea NOT NULL CHECK (length(block) = 20),"
          " detail text NOT NULL DEFAULT '',"
          " source text NOT NULL DEFAULT '',"
          " received_at timestamptz NOT NULL DEFAULT now())",
          "CREATE INDEX records_by_serial ON vostreltool.records (serial, time_ms)",
          "CREATE INDEX records_writes_by_serial ON vostreltool.records (serial, time_ms)"
          " WHERE kind <> 'read' AND source = ''"}},
    };
    return steps;
}

int newestVersion(const std::vector<SchemaStep> &steps) {
    return steps.empty() ? 0 : std::max_element(steps.begin(), steps.end(), [](auto &a, auto &b) {
                                   return a.version < b.version;
                               })->version;
}

} // namespace vostrel
