// A throw-away certificate authority and server certificate for HTTPS peers.
//
// MakeTestCertificate writes, into an existing folder:
//   ca.pem      the authority's certificate (what a client trusts, CA file)
//   server.pem  the server's certificate, signed by the authority, naming
//               hostAddress in subjectAltName (IP: for an address, DNS: for
//               a name) and in its common name
//   server.key  the server's private key (mode 0600)
// Keys are fresh P-256 keys each call; certificates are valid from an hour
// ago for 30 days. Returns nullopt when a key, certificate or file cannot be
// made. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>

namespace sim {

struct TestCertificate {
  std::string ca_file;
  std::string cert_file;
  std::string key_file;
};

std::optional<TestCertificate> MakeTestCertificate(const std::string& dir,
                                                   const std::string& hostAddress);

}  // namespace sim
