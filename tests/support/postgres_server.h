// A private PostgreSQL server for one test program: a new cluster (initdb)
// in a scratch folder, listening on a Unix socket there and on no TCP port,
// with a role "bench" that logs in by password (from a password file, the
// way a bench's ~/.pgpass gives it) and a database "shop" it owns. initdb
// refuses to run as root, so as root the cluster belongs to the "postgres"
// user that Debian's package makes; otherwise to whoever runs the test.
// The server is this process's child and gets SIGQUIT should this process
// die, so nothing it starts outlives the test; the destructor stops it and
// removes the folder.
#pragma once

#include "tests/support/scratch_dir.h"

#include <string>
#include <sys/types.h>

namespace vsttest {

class PostgresServer {
  public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Makes the cluster, the role and the database, and starts the server.
    // False with error() telling why.
    bool create();
    bool start();
    // Fast shutdown; true once the server has ended.
    bool stop();
    bool running() const { return pid_ > 0; }
    const std::string &error() const { return error_; }

    const std::string &socketFolder() const { return socketFolder_; }
    int port() const { return port_; }
    // postgresql://bench@<socket folder, percent-encoded>:<port>/shop
    std::string url() const;
    // The password file for the role "bench" (for PGPASSFILE).
    std::string passwordFile() const { return scratch_.file("pgpass"); }

    // Runs SQL as the superuser through psql in database; its output in
    // output.
    bool psql(const std::string &sql, std::string *output = nullptr,
              const std::string &database = "shop");

  private:
    bool run(const std::vector<std::string> &argv, bool asOwner, const std::string &log);
    std::string bin(const char *program) const;

    ScratchDir scratch_{"vst-postgres"};
    std::string data_;
    std::string socketFolder_;
    int port_ = 5432;
    pid_t pid_ = -1;
    uid_t ownerUid_ = 0;
    gid_t ownerGid_ = 0;
    std::string error_;
};

} // namespace vsttest
