/*
 * Turns an input's stored choice into the entry to give it among the sources present now, or into
 * a reason why none can be given. ResolveChoice calls Resolve, which tries three stored forms in
 * turn: ports chosen one by one, the graph ports of a list entry, and a device number with its
 * entry's text. Both port forms go through MatchGraphPorts, which groups the stored ports by
 * client and looks for each group among the present clients by exact or base name, by node name
 * and by the instance bound earlier. FromGraphMatch then turns that result into a list entry. The
 * text form falls back to comparing graph entry texts by base client name.
 */
#include "audio/InputChoice.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "audio/MMWavIn.h"

namespace ostrel {

bool StoredChoice::IsNone() const {
  // Only the InvalidId number with every stored text empty counts as none; any other number, or
  // any stored text, is a choice to resolve.
  return number == InvalidId && name.isEmpty() && ports.isEmpty() && source.isEmpty();
}

QString JoinNames(const std::vector<std::string>& names) {
  QStringList parts;
  for (const std::string& n : names) parts << QString::fromStdString(n);
  return parts.join(QLatin1Char(kPortSeparator));
}

std::vector<std::string> SplitNames(const QString& text) {
  std::vector<std::string> names;
  // Empty text yields no names rather than one empty name; otherwise each part is trimmed, so "a |
  // b" gives "a" and "b".
  if (text.isEmpty()) return names;
  for (const QString& part : text.split(QLatin1Char(kPortSeparator)))
    names.push_back(part.trimmed().toStdString());
  return names;
}

// Steps back over trailing digits, then keeps the whole name unless those digits follow a '-' with
// at least one character before it: "system-64" gives "system" and "a-5" gives "a", while "12" and
// "system" come back unchanged.
std::string_view BaseClientName(std::string_view client) {
  std::size_t end = client.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(client[end - 1]))) --end;
  // Only "-<digits>" after a name of its own counts: "-12" alone, or "mic2", stay whole.
  if (end == client.size() || end < 2 || client[end - 1] != '-') return client;
  return client.substr(0, end - 1);
}

namespace {

std::string_view ClientPart(std::string_view port) {
  const auto colon = port.find(':');
  // A name without a colon has no client part and yields an empty view.
  return colon == std::string_view::npos ? std::string_view{} : port.substr(0, colon);
}

// The port's own name with an instance number set aside: a PipeWire client that stayed
// connected sees a restarted twin's ports as "output_FL-64".
std::string_view ShortPart(std::string_view port) {
  const auto colon = port.find(':');
  // A name without a colon is taken whole as its own short part.
  return BaseClientName(colon == std::string_view::npos ? port : port.substr(colon + 1));
}

// A present client as matching sees it.
struct PresentClient {
  std::string name;
  // Taken from the first present port of this client.
  std::string instance;
  std::map<std::string, const TSourcePort*, std::less<>> ports;  // by short name
};

}  // namespace

GraphMatch MatchGraphPorts(const std::vector<std::string>& stored,
                           const std::vector<std::string>& nodes,
                           const std::vector<TSourcePort>& present, std::string_view bound) {
  GraphMatch result;
  // No stored ports gives the default state, kAbsent, with no ports.
  if (stored.empty()) return result;
  // Present ports are gathered per client name, with clients in the order they first appear, found
  // by a linear search.
  std::vector<PresentClient> clients;
  for (const TSourcePort& p : present) {
    auto it = std::find_if(clients.begin(), clients.end(),
                           [&](const PresentClient& c) { return c.name == p.client; });
    if (it == clients.end()) {
      clients.push_back({p.client, p.instance, {}});
      it = clients.end() - 1;
    }
    // emplace keeps the first port when two short names coincide, such as "output_FL" and
    // "output_FL-64".
    it->ports.emplace(std::string(ShortPart(p.name)), &p);
  }

  // Each stored client is looked for on its own: ports chosen one by one may come from
  // different clients.
  result.ports.assign(stored.size(), std::string());
  bool absent = false;
  std::vector<bool> done(stored.size(), false);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (done[i]) continue;
    const std::string_view client = ClientPart(stored[i]);
    std::vector<std::size_t> group;
    std::string node;
    for (std::size_t j = i; j < stored.size(); ++j) {
      if (ClientPart(stored[j]) != client) continue;
      group.push_back(j);
      done[j] = true;
      // The group's node is the first non-empty node name among its ports; `nodes` may be shorter
      // than `stored`, so ports past its end contribute none.
      if (node.empty() && j < nodes.size()) node = nodes[j];
    }
    // True when every port of the group has a present port of the same short name in client c;
    // with byNode, each of those must also carry the group's node name.
    auto fits = [&](const PresentClient& c, bool byNode) {
      for (std::size_t j : group) {
        const auto port = c.ports.find(ShortPart(stored[j]));
        if (port == c.ports.end()) return false;
        if (byNode && port->second->node != node) return false;
      }
      return true;
    };
    std::vector<const PresentClient*> candidates;
    for (const PresentClient& c : clients) {
      // A client qualifies by name (exact, or equal once instance numbers are set aside) with all
      // short names present, or, whatever its name, by short names and node name together. For
      // example the stored "mpv-12:output_FL" finds the present "mpv-15:output_FL": both clients
      // reduce to "mpv" and the short parts agree.
      const bool named = c.name == client || BaseClientName(c.name) == BaseClientName(client);
      if ((named && fits(c, false)) || (!node.empty() && fits(c, true))) candidates.push_back(&c);
    }
    // Sources that keep a node name of their own (two interfaces of one model) are told
    // apart by it.
    if (!node.empty() && candidates.size() > 1) {
      std::vector<const PresentClient*> sameNode;
      for (const PresentClient* c : candidates)
        if (fits(*c, true)) sameNode.push_back(c);
      // The node only narrows the list when at least one candidate fits by it; otherwise the name
      // matches are all kept.
      if (!sameNode.empty()) candidates = sameNode;
    }
    // The client the input had earlier in this run is still the same process.
    if (candidates.size() > 1 && !bound.empty()) {
      const auto same = std::find_if(candidates.begin(), candidates.end(),
                                     [&](const PresentClient* c) { return c->instance == bound; });
      // Among several candidates, only the one whose instance equals `bound` is kept; if none
      // does, all stay.
      if (same != candidates.end()) candidates = {*same};
    }
    if (candidates.size() == 1) {
      for (std::size_t j : group)
        result.ports[j] = candidates.front()->ports.find(ShortPart(stored[j]))->second->name;
      continue;
    }
    if (candidates.empty()) {
      absent = true;
      continue;
    }
    // Several candidates: their names are collected, and no ports are set for this group.
    for (const PresentClient* c : candidates) result.clients.push_back(c->name);
  }
  // One absent group makes the whole match absent, even when another group was ambiguous, and its
  // candidate list is dropped; ports are kept only when every group was found.
  if (absent) {
    result.state = GraphMatch::kAbsent;
    result.clients.clear();
  } else if (!result.clients.empty()) {
    result.state = GraphMatch::kAmbiguous;
  } else {
    result.state = GraphMatch::kFound;
  }
  if (result.state != GraphMatch::kFound) result.ports.clear();
  return result;
}

namespace {

QString Quoted(const QString& s) {
  return QStringLiteral("\"") + s + QStringLiteral("\"");
}

QString CandidatesText(const std::vector<std::string>& clients) {
  QStringList names;
  for (const std::string& c : clients) names << QString::fromStdString(c);
  return names.join(QStringLiteral(", "));
}

// The entry for matched graph ports: the list's own entry when one records exactly them,
// else one made for them.
InputEntry GraphEntry(const std::vector<InputEntry>& entries, const std::vector<std::string>& ports,
                      const StoredChoice& stored, bool chosenOneByOne) {
  // A list entry is reused only for a list choice; ports chosen one by one always get an entry of
  // their own, marked oneByOne.
  if (!chosenOneByOne)
    for (const InputEntry& e : entries)
      if (e.kind == InputEntry::kGraph && e.ports == ports) return e;
  InputEntry made;
  made.kind = InputEntry::kGraph;
  // The text is the stored name, else the joined ports. The label names the first port, and the
  // second after " + " when there are two.
  made.text = stored.name.isEmpty() ? JoinNames(ports) : stored.name;
  made.label = QString::fromStdString(ports.front()) +
               (ports.size() > 1 ? QStringLiteral(" + ") + QString::fromStdString(ports[1]) : QString());
  made.ports = ports;
  made.nodes = SplitNames(stored.nodes);
  made.channels = int(ports.size());
  made.oneByOne = chosenOneByOne;
  made.device = InvalidId;
  // The device comes from the first graph entry carrying the first port; when no entry has it,
  // device stays InvalidId and FromGraphMatch reports the source absent.
  for (const InputEntry& e : entries)
    if (e.kind == InputEntry::kGraph &&
        std::find(e.ports.begin(), e.ports.end(), ports.front()) != e.ports.end()) {
      made.device = e.device;
      break;
    }
  return made;
}

ResolvedChoice FromGraphMatch(const GraphMatch& m, const std::vector<InputEntry>& entries,
                              const StoredChoice& stored, bool chosenOneByOne) {
  ResolvedChoice r;
  switch (m.state) {
    case GraphMatch::kFound:
      r.entry = GraphEntry(entries, m.ports, stored, chosenOneByOne);
      r.state = r.entry.device == InvalidId ? ResolvedChoice::kAbsent : ResolvedChoice::kFound;
      if (r.state == ResolvedChoice::kAbsent) r.reason = QStringLiteral("is not present");
      break;
    case GraphMatch::kAbsent:
      r.state = ResolvedChoice::kAbsent;
      r.reason = QStringLiteral("is not present");
      break;
    case GraphMatch::kAmbiguous:
      r.state = ResolvedChoice::kAmbiguous;
      for (const std::string& c : m.clients) r.candidates << QString::fromStdString(c);
      // For example two candidates "mpv" and "mpv-2" give "is ambiguous: 2 sources fit (mpv,
      // mpv-2); choose one in the input setup".
      r.reason = QStringLiteral("is ambiguous: %1 sources fit (%2); choose one in the input setup")
                     .arg(m.clients.size())
                     .arg(CandidatesText(m.clients));
      break;
  }
  return r;
}

// "client (3+4)" -> ("client", " (3+4)"); a name without pairs has an empty second part.
std::pair<QString, QString> SplitPairText(const QString& text) {
  const int open = text.lastIndexOf(QStringLiteral(" ("));
  // open > 0 keeps a text that begins with " (" whole, and the text must end with ')': "client
  // (3+4)" splits at index 6.
  if (open > 0 && text.endsWith(QLatin1Char(')'))) return {text.left(open), text.mid(open)};
  return {text, QString()};
}

}  // namespace

namespace {
ResolvedChoice Resolve(const StoredChoice& stored, const std::vector<InputEntry>& entries,
                       const std::vector<TSourcePort>& present, std::string_view bound) {
  ResolvedChoice r;
  if (stored.IsNone()) {
    r.state = ResolvedChoice::kNone;
    return r;
  }
  // Ports chosen one by one win over the list's choice.
  if (!stored.ports.isEmpty()) {
    const std::vector<std::string> ports = SplitNames(stored.ports);
    // Ports chosen one by one must be one or two names, each with a colon that is neither first
    // nor last: "sys:cap_1" is well formed, while ":x", "x:" and "x" are not.
    const bool wellFormed =
        (ports.size() == 1 || ports.size() == 2) &&
        std::all_of(ports.begin(), ports.end(), [](const std::string& p) {
          const auto colon = p.find(':');
          return colon != std::string::npos && colon > 0 && colon + 1 < p.size();
        });
    r.source = stored.ports;
    if (!wellFormed) {
      // This reason already quotes the ports, and ResolveChoice adds no name in front of it.
      r.state = ResolvedChoice::kInvalid;
      r.reason = QStringLiteral("the stored ports %1 are not two port names (client:port)")
                     .arg(Quoted(stored.ports));
      return r;
    }
    ResolvedChoice found = FromGraphMatch(MatchGraphPorts(ports, SplitNames(stored.nodes), present,
                                                          bound),
                                          entries, stored, true);
    found.source = stored.ports;
    return found;
  }
  if (!stored.source.isEmpty()) {
    const std::vector<std::string> ports = SplitNames(stored.source);
    ResolvedChoice found = FromGraphMatch(
        MatchGraphPorts(ports, SplitNames(stored.nodes), present, bound), entries, stored, false);
    // A list choice is shown to the user by its entry's text when one was stored, else by its
    // ports.
    found.source = stored.name.isEmpty() ? stored.source : stored.name;
    return found;
  }

  // Without a name, the source is described by its number, for instance "device number 3".
  r.source = stored.name.isEmpty() ? QStringLiteral("device number %1").arg(stored.number)
                                   : stored.name;
  const int index = MatchStoredEntry(entries, stored.number, stored.name);
  const bool graph = index >= 0 && entries[std::size_t(index)].kind == InputEntry::kGraph;
  // A device entry found by name or number is taken as it stands. A graph entry found this way is
  // not; it is looked for again below by client name.
  if (index >= 0 && !graph) {
    r.state = ResolvedChoice::kFound;
    r.entry = entries[std::size_t(index)];
    return r;
  }
  // With no name to compare, nothing else can find the source; this includes a graph entry matched
  // by number alone.
  if (stored.name.isEmpty()) {
    r.state = ResolvedChoice::kAbsent;
    r.reason = QStringLiteral("is not present");
    return r;
  }
  // A graph source stored by its entry's text alone (before its ports were kept): the
  // clients of the same name, instance numbers set aside, offer the same pair.
  const auto [client, pairs] = SplitPairText(stored.name);
  const std::string base(BaseClientName(client.toStdString()));
  std::vector<const InputEntry*> fits;
  for (const InputEntry& e : entries) {
    if (e.kind != InputEntry::kGraph || e.ports.empty()) continue;
    const QString own = QString::fromStdString(std::string(ClientPart(e.ports.front())));
    // An entry fits only when its whole text is its own client part plus the stored pair suffix,
    // and that client reduces to the same base: "mpv-12 (3+4)" finds "mpv-15 (3+4)" with ports on
    // client "mpv-15".
    if (e.text != own + pairs) continue;
    if (std::string(BaseClientName(own.toStdString())) == base) fits.push_back(&e);
  }
  if (fits.size() > 1 && !bound.empty()) {
    // Several fits are narrowed to the one whose client has a present port of the bound instance;
    // the break leaves only the innermost loop.
    for (const TSourcePort& p : present)
      if (p.instance == bound)
        for (const InputEntry* e : fits)
          if (ClientPart(e->ports.front()) == p.client) {
            fits = {e};
            break;
          }
  }
  if (fits.size() == 1) {
    r.state = ResolvedChoice::kFound;
    r.entry = *fits.front();
    return r;
  }
  if (fits.empty()) {
    r.state = ResolvedChoice::kAbsent;
    r.reason = QStringLiteral("is not present");
    return r;
  }
  // Each fitting entry's client is listed by name, in `candidates` and in the reason.
  r.state = ResolvedChoice::kAmbiguous;
  std::vector<std::string> clients;
  for (const InputEntry* e : fits) clients.emplace_back(ClientPart(e->ports.front()));
  for (const std::string& c : clients) r.candidates << QString::fromStdString(c);
  r.reason = QStringLiteral("is ambiguous: %1 sources fit (%2); choose one in the input setup")
                 .arg(clients.size())
                 .arg(CandidatesText(clients));
  return r;
}

}  // namespace

ResolvedChoice ResolveChoice(const StoredChoice& stored, const std::vector<InputEntry>& entries,
                             const std::vector<TSourcePort>& present, std::string_view bound) {
  // Resolve gives bare reasons. Here, absent and ambiguous ones get the quoted source in front, so
  // a missing source named Desk reads "Desk" is not present.
  ResolvedChoice r = Resolve(stored, entries, present, bound);
  // The reasons above say what happened to the source; the user reads it with its name.
  if (r.state == ResolvedChoice::kAbsent || r.state == ResolvedChoice::kAmbiguous)
    r.reason = Quoted(r.source) + QLatin1Char(' ') + r.reason;
  return r;
}

}  // namespace ostrel
