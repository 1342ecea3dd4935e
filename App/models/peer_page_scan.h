#pragma once

// The usual shape of an address-book page read in one pass, straight from the
// text into `Peer`s: no parser events, no tree, each tag list decoded once
// per page and copied to every peer that carries the same one.
//
// The scan only ever takes a text or declines it. It takes an object of
// "error", "total" (null, a truth value, a text or an integer of at most 18
// digits), one "data" list of peer objects whose members have the kind they
// should (tags a list of texts or null) and any other members, well-formed,
// without fractions, exponents or longer integers. Anything else — a failing
// record, a repeated "data", a malformed or unusual text — is declined and
// left to the general reader, which then decides exactly as before.

#include <optional>
#include <string_view>

#include "models/ab_decoders.h"
#include "models/peer_model.h"

namespace app::peer_scan {

// The page, its records appended to `into`; nullopt when declined, `into`
// then as it was.
std::optional<PeerPage> scanPage(std::string_view text, PeerList& into);

// The same decision without the records: scanPage takes exactly the texts
// this takes, with the same page, so a caller may decide on a page first and
// read its records later.
std::optional<PeerPage> checkPage(std::string_view text);

}  // namespace app::peer_scan
