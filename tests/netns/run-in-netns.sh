#!/usr/bin/env bash
# Runs a test binary inside a fresh network namespace A joined by a veth pair
# to a second namespace B, and tells the test B's name and the addresses
# through HAULMARK_NETNS_* variables:
#
#   A: veth 10.201.1.1/24, lo 10.201.3.1/32, route to 10.201.2.0/24 on the veth
#   B: veth 10.201.2.1/24 (remote host), 10.201.2.2/24 (download server),
#      10.201.1.2/24 (neighbour in A's subnet); 10.201.1.99 is a static
#      neighbour entry with a MAC nobody owns (frames for another computer)
#
# Where namespaces cannot be made (not root, no ip, a restricted container)
# the binary runs without the variables and skips its tests; the run then
# prints SKIP_MARKER, which CTest reports as skipped. Lack of privileges never
# fails the run. The namespaces are deleted on every exit.
#
# Usage: run-in-netns.sh TEST-BINARY [ARGUMENTS...]

set -u

readonly SKIP_MARKER="HAULMARK-NETNS-SKIPPED"

if [ $# -lt 1 ]; then
    echo "usage: $0 TEST-BINARY [ARGUMENTS...]" >&2
    exit 2
fi
binary=$1
shift
args=("$@")

ns_a="hm-a-$$"
ns_b="hm-b-$$"
# Interface names are limited to 15 characters; a pid has at most 7 digits.
veth_a="hma$$"
veth_b="hmb$$"

cleanup() {
    # Deleting a namespace also deletes its end of the veth pair, and with it
    # the peer.
    ip netns del "$ns_a" 2>/dev/null
    ip netns del "$ns_b" 2>/dev/null
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

run_without_namespaces() {
    cleanup
    echo "run-in-netns: network namespaces unavailable: $1" >&2
    HAULMARK_NETNS_UNAVAILABLE="$1" "$binary" "${args[@]}"
    local status=$?
    [ "$status" -eq 0 ] && echo "$SKIP_MARKER: needs root and network namespaces: $1"
    exit "$status"
}

# Runs one setup step; any failure means the environment lacks the means.
step() {
    local output
    if ! output=$("$@" 2>&1); then
        run_without_namespaces "'$*' failed: ${output:-no message}"
    fi
}

[ "$(id -u)" -eq 0 ] || run_without_namespaces "not running as root"
command -v ip >/dev/null 2>&1 || run_without_namespaces "the ip command is missing"

step ip netns add "$ns_a"
step ip netns add "$ns_b"
step ip link add "$veth_a" netns "$ns_a" type veth peer name "$veth_b" netns "$ns_b"

step ip -n "$ns_a" link set lo up
step ip -n "$ns_a" addr add 10.201.1.1/24 dev "$veth_a"
step ip -n "$ns_a" addr add 10.201.3.1/32 dev lo
step ip -n "$ns_a" link set "$veth_a" up
step ip -n "$ns_a" route add 10.201.2.0/24 dev "$veth_a"

step ip -n "$ns_b" link set lo up
step ip -n "$ns_b" addr add 10.201.2.1/24 dev "$veth_b"
step ip -n "$ns_b" addr add 10.201.2.2/24 dev "$veth_b"
step ip -n "$ns_b" addr add 10.201.1.2/24 dev "$veth_b"
# A segment a frame, as on a physical link: without it the kernel hands
# 64 KiB segments across the pair, with a tenth of the headers and ACKs.
step ip -n "$ns_a" link set "$veth_a" gso_max_segs 1
step ip -n "$ns_b" link set "$veth_b" gso_max_segs 1
step ip -n "$ns_b" link set "$veth_b" up
step ip -n "$ns_b" neigh add 10.201.1.99 lladdr 02:00:00:c9:01:63 dev "$veth_b" nud permanent

# Until the link is reported up, its queue discards what is sent.
for _ in $(seq 100); do
    if ip -n "$ns_a" -o link show "$veth_a" | grep -q "state UP" &&
       ip -n "$ns_b" -o link show "$veth_b" | grep -q "state UP"; then
        break
    fi
    sleep 0.05
done

ip netns exec "$ns_a" env \
    HAULMARK_NETNS_PEER="$ns_b" \
    HAULMARK_NETNS_PREFIX=24 \
    HAULMARK_NETNS_LOCAL=10.201.1.1 \
    HAULMARK_NETNS_LOCAL_LOOPBACK=10.201.3.1 \
    HAULMARK_NETNS_REMOTE=10.201.2.1 \
    HAULMARK_NETNS_SERVER=10.201.2.2 \
    HAULMARK_NETNS_NEIGHBOR=10.201.1.2 \
    HAULMARK_NETNS_STRANGER=10.201.1.99 \
    "$binary" "${args[@]}"
exit $?
