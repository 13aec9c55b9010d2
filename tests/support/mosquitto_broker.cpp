/*
 * Runs a real broker as a child process. The constructor makes a scratch folder, Prepare writes
 * the configuration with any password file or certificates, and Start forks and then polls the
 * port until a connection succeeds. A pid_ above 0 means there is a child to signal and reap; it
 * goes back to -1 once the child is reaped. Port and folder stay the same over Kill and Start, so
 * a test can bring the broker back where its clients expect it.
 */
#include "tests/support/mosquitto_broker.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/loopback.h"

namespace {

namespace fs = std::filesystem;

constexpr auto ListenWait = std::chrono::seconds(10);

// Looks in fixed folders instead of the PATH, which often lacks the sbin ones for an ordinary
// user. The path is empty when none holds an executable of that name.
fs::path Program(const char* name) {
  for (const char* folder : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const fs::path path = fs::path(folder) / name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Runs a command in the folder; its output goes to the folder's tools.log.
bool Run(const fs::path& folder, const std::string& command) {
  // The && keeps the command from running in another folder when cd fails, and tools.log is
  // relative to the new folder.
  const std::string line = "cd '" + folder.string() + "' && " + command + " >>tools.log 2>&1";
  return std::system(line.c_str()) == 0;
}

// The broker's certificate names the names of subject_alt_name ("DNS:localhost,IP:127.0.0.1").
bool MakeCertificates(const fs::path& folder, const std::string& subject_alt_name) {
  // The temporary stream closes at the end of this statement, so the file is complete when openssl
  // reads it.
  std::ofstream(folder / "server.ext") << "subjectAltName=" << subject_alt_name << "\n";
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The order matters: the last command signs server.csr with ca.key, so both must exist by then.
  // The other CA signs nothing here; it serves as one that a client should not find behind the
  // broker's certificate.
  return Run(folder, "openssl req -x509 " + key + " -keyout ca.key -out ca.crt -days 2 -subj /CN=meteobcn-test-ca") &&
         Run(folder, "openssl req -x509 " + key +
                         " -keyout other-ca.key -out other-ca.crt -days 2 -subj /CN=meteobcn-other-ca") &&
         Run(folder, "openssl req " + key + " -keyout server.key -out server.csr -subj /CN=localhost") &&
         Run(folder,
             "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt -days 2 "
             "-extfile server.ext");
}

std::uint16_t FreePort() {
  // Binding without a port lets the kernel choose a free one; the socket is closed so that the
  // broker can bind that number itself.
  const LoopbackSocket held = OpenLoopback(Loopback::Refusing);
  if (held.fd >= 0) ::close(held.fd);
  return held.port;
}

bool Accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool accepted = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (fd >= 0) ::close(fd);
  return accepted;
}

}  // namespace

MosquittoBroker::MosquittoBroker(BrokerKind kind) {
  std::string pattern = (fs::temp_directory_path() / "meteobcn-broker-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    error_ = "no scratch folder";
    return;
  }
  folder_ = pattern;
  if (Prepare(kind)) Start();
}

MosquittoBroker::~MosquittoBroker() {
  Kill();
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

bool MosquittoBroker::Prepare(BrokerKind kind) {
  if (Program("mosquitto").empty()) {
    error_ = "mosquitto is not installed (scripts/setup.sh installs it)";
    return false;
  }
  port_ = FreePort();
  // Closed, and so written out, when Prepare returns, before the constructor calls Start.
  std::ofstream config(folder_ / "mosquitto.conf");
  config << "listener " << port_ << " 127.0.0.1\npersistence false\nlog_dest file " << (folder_ / "broker.log").string()
         << "\nlog_type all\n";
  // As root, mosquitto would change to its own user, who cannot read the test's folder.
  if (::geteuid() == 0) config << "user root\n";
  switch (kind) {
    case BrokerKind::Open:
      config << "allow_anonymous true\n";
      break;
    case BrokerKind::Password: {
      const fs::path passwd = Program("mosquitto_passwd");
      if (passwd.empty() ||
          !Run(folder_, "'" + passwd.string() + "' -b -c passwd " + User + " '" + std::string(Password) + "'")) {
        error_ = "mosquitto_passwd failed";
        return false;
      }
      config << "allow_anonymous false\npassword_file " << (folder_ / "passwd").string() << "\n";
      break;
    }
    case BrokerKind::Tls:
    case BrokerKind::TlsForAnotherName:
      // For the other name the certificate still chains to CaFile(), so what fails in a client
      // that connects to localhost is the name check alone.
      if (!MakeCertificates(folder_, kind == BrokerKind::Tls ? "DNS:localhost,IP:127.0.0.1" : "DNS:broker.example")) {
        error_ = "openssl could not make the test certificates";
        return false;
      }
      config << "allow_anonymous true\ncafile " << CaFile().string() << "\ncertfile "
             << (folder_ / "server.crt").string() << "\nkeyfile " << (folder_ / "server.key").string() << "\n";
      break;
  }
  return true;
}

bool MosquittoBroker::Start() {
  if (pid_ > 0) return true;
  const fs::path program = Program("mosquitto");
  const std::string config = (folder_ / "mosquitto.conf").string();
  const std::string output = (folder_ / "stderr.log").string();
  // The strings are built before the fork, so the child makes just a few system calls, which is
  // what a child of a threaded process may safely do.
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be written twice.
    if (out < 0 || in < 0) _exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), "-c", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // A failed fork leaves -1, and the wait is then skipped.
  if (pid_ < 0 || !WaitUntilListening()) {
    error_ = "mosquitto did not listen on port " + std::to_string(port_) + ": " + Log();
    Kill();
    return false;
  }
  error_.clear();
  return true;
}

bool MosquittoBroker::WaitUntilListening() {
  const auto deadline = std::chrono::steady_clock::now() + ListenWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(port_)) return true;
    int status = 0;
    // Notices a broker that ended at once, for instance over its configuration, without waiting
    // out the deadline. This call reaps it, so pid_ is reset: Kill must not signal a number the
    // system may give to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// SIGKILL also ends a broker stopped by Freeze. Waiting for it leaves no zombie and ensures that
// it is gone before Start runs again.
void MosquittoBroker::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void MosquittoBroker::Freeze() {
  // The guard matters: kill with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void MosquittoBroker::Thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string MosquittoBroker::Log() const {
  std::ostringstream text;
  for (const char* name : {"stderr.log", "broker.log", "tools.log"}) {
    std::ifstream in(folder_ / name);
    if (in) text << "[" << name << "]\n" << in.rdbuf();
  }
  return text.str();
}
