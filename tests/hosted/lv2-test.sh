#!/usr/bin/env bash
# The LV2 bundle as a non-JUCE LV2 host sees it (lilv's lv2info): the plug-in
# is found and described, with stereo audio ports, its ten parameters, a
# mailto: maker address, and no preset but the factory presets (none named
# "Default", which JUCE writes for the first program).
set -u
lv2_dir=$1
uri=https://kestrune.com/plugins/whirlcut
passed=0
failed=0
check() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }

info=$(LV2_PATH="$lv2_dir" lv2info "$uri" 2>&1)
check "lv2info finds the plug-in" grep -q "Name: *Whirlcut" <<<"$info"
check "maker" grep -q "Author: *Kestrune" <<<"$info"
check "maker address is a mailto: URI" grep -q "Author Email: *mailto:support@kestrune.com" <<<"$info"
check "the factory presets are listed" grep -A1 -q -E "Presets:" <<<"$info"
check "the first factory preset by name" grep -q -E "^\s+Quick Stop$" <<<"$info"
check "no preset named Default" bash -c '! grep -q -E "^\s+Default$" <<<"$1"' _ "$info"
check "two audio inputs" test "$(grep -c 'Symbol: *audio_in_' <<<"$info")" -eq 2
check "two audio outputs" test "$(grep -c 'Symbol: *audio_out_' <<<"$info")" -eq 2

# JUCE's LV2 wrapper publishes parameters as lv2:Parameter records (patch
# messages on the control port), which lv2info does not list: read the data.
ttl="$lv2_dir/Whirlcut.lv2/dsp.ttl"
expect_parameter() { # symbol label minimum maximum
    local block
    block=$(awk -v s="plug:$1" '$0 == s {p=1} p {print} p && /\.$/ {exit}' "$ttl")
    check "$1 is a parameter" grep -q "a lv2:Parameter" <<<"$block"
    check "$1 label" grep -q "rdfs:label \"$2\"" <<<"$block"
    check "$1 minimum" grep -q "lv2:minimum $3 ;" <<<"$block"
    check "$1 maximum" grep -q -E "lv2:maximum $4\s*[;.]" <<<"$block"
}
expect_parameter on On 0 1
expect_parameter speed Speed 0 19
expect_parameter refresh Refresh 0 19
expect_parameter depth Depth 0 100
expect_parameter shape Shape 0 100
expect_parameter offset Offset 0 100
expect_parameter slice Slice -100 100
expect_parameter input Input -24 24
expect_parameter mix Mix 0 100
expect_parameter output Output -24 24
# A choice's scale points carry its own values (its index), as its range does.
expect_scale_points() { # symbol count
    local block
    block=$(awk -v s="plug:$1" '$0 == s {p=1} p {print} p && /\.$/ {exit}' "$ttl")
    check "$1 scale points are 0 to $(($2 - 1))" test "$(grep -o 'rdf:value [0-9.e-]*' <<<"$block" | awk '{print $2}' | tr '\n' ' ')" = "$(seq -s ' ' 0 $(($2 - 1))) "
}
expect_scale_points speed 20
expect_scale_points refresh 20
expect_scale_points on 2
check "exactly ten parameters" test "$(grep -c 'a lv2:Parameter' "$ttl")" -eq 10

echo "$passed passed, $failed failed"
test "$failed" -eq 0
