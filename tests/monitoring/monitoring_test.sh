#!/usr/bin/env bash
# The shipped monitoring files (packaging/monitoring) as Prometheus and Grafana take them:
# the alert rules load and pass their `promtool test rules` cases, the scrape example is a
# valid prometheus.yml, every query of the dashboard is valid PromQL, and every metric the
# rules and the dashboard name is one the status endpoint writes; the Alertmanager example
# loads, sends every rule's alert by its severity (critical to the pager, the rest by mail),
# and is the one the manual shows.
# Usage: monitoring_test.sh SOURCE_DIR
set -uo pipefail
source=$1
monitoring="$source/packaging/monitoring"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v promtool >/dev/null || fail "promtool is missing (Debian package prometheus)"
command -v amtool >/dev/null || fail "amtool is missing (Debian package prometheus-alertmanager)"

promtool check rules "$monitoring/ostrel-alerts.yml" >"$work/out" 2>&1 ||
  fail "the alert rules do not load: $(cat "$work/out")"
promtool test rules "$source/tests/monitoring/ostrel_alerts_test.yml" >"$work/out" 2>&1 ||
  fail "the alert rules' cases: $(cat "$work/out")"
promtool check config "$monitoring/prometheus-scrape.yml" >"$work/out" 2>&1 ||
  fail "the scrape example is no valid prometheus.yml: $(cat "$work/out")"

# The dashboard's queries, each made a recording rule so promtool parses it.
python3 - "$monitoring/ostrel-dashboard.json" "$work/dashboard-rules.yml" <<'PY' || fail "the dashboard is not as Grafana expects"
import json, sys
dashboard = json.load(open(sys.argv[1]))
assert dashboard["uid"] and dashboard["title"], "no uid or title"
names = [v["name"] for v in dashboard["templating"]["list"]]
assert names == ["datasource", "instance"], names
ids = [p["id"] for p in dashboard["panels"]]
assert len(ids) == len(set(ids)), "two panels share an id"
with open(sys.argv[2], "w") as out:
    out.write("groups:\n  - name: dashboard\n    rules:\n")
    for p in dashboard["panels"]:
        assert p["datasource"]["uid"] == "${datasource}", p["title"]
        for t in p["targets"]:
            out.write("      - record: dashboard:query\n        expr: %s\n" % json.dumps(t["expr"]))
PY
promtool check rules "$work/dashboard-rules.yml" >"$work/out" 2>&1 ||
  fail "a dashboard query is no valid PromQL: $(cat "$work/out")"

# Metric names: those the endpoint writes, against those the files use.
grep -o '"ostrel_[a-z_]*"' "$source/status/StatusRender.cpp" | tr -d '"' | sort -u >"$work/written"
[ -s "$work/written" ] || fail "no metric names found in status/StatusRender.cpp"
cat "$monitoring/ostrel-alerts.yml" "$monitoring/ostrel-dashboard.json" |
  grep -o 'ostrel_[a-z_]*' | sort -u >"$work/used"
unknown=$(comm -13 "$work/written" "$work/used")
[ -z "$unknown" ] || fail "metrics the endpoint does not write: $unknown"

# The Alertmanager example: valid, and each rule's alert reaches the receiver its severity
# calls for.
routes="$monitoring/alertmanager-routes.yml"
(cd "$work" && amtool check-config "$routes") >"$work/out" 2>&1 ||
  fail "the Alertmanager example does not load: $(cat "$work/out")"
awk '/- alert:/ { name = $3 } /severity:/ && name { print name, $2; name = "" }' \
  "$monitoring/ostrel-alerts.yml" >"$work/severities"
[ "$(wc -l <"$work/severities")" -eq "$(grep -c -- '- alert:' "$monitoring/ostrel-alerts.yml")" ] ||
  fail "not every alert rule has a severity: $(cat "$work/severities")"
while read -r name severity; do
  case $severity in
    critical) want=on-call ;;
    warning) want=engineering-mail ;;
    *) fail "$name has the severity '$severity', which the example does not route" ;;
  esac
  got=$(amtool config routes test --config.file="$routes" "alertname=$name" \
        "severity=$severity" instance=desk-1:9673 2>/dev/null)
  [ "$got" = "$want" ] || fail "$name ($severity) goes to '$got', not to $want"
done <"$work/severities"
# The manual shows the example as shipped, less its opening comment.
python3 - "$routes" "$source/docs/manual.md" <<'PY' || fail "the manual's Alertmanager example is not the shipped file"
import sys
lines = open(sys.argv[1]).read().splitlines()
while lines and lines[0].startswith("#"):
    lines.pop(0)
block = "\n".join("    " + l if l else "" for l in lines) + "\n"
sys.exit(0 if block in open(sys.argv[2]).read() else 1)
PY
echo "monitoring: rules, their cases, the scrape and Alertmanager examples and the dashboard check out"
