// The six session flags of the engine, as the engine reports them and the
// automation object's method frame reads them. Plain value, no state.
#pragma once

namespace vonaril {

struct SessionFlags {
  bool partnerAuthenticated = false;
  bool loggedIn = false;
  bool phoneSelected = false;
  bool identityVerified = false;
  bool publicAddressKnown = false;
  bool localAddressRegistered = false;
};

}  // namespace vonaril
