#!/usr/bin/env bash
# Checks Whirlcut's bars and joins in a real host beyond 4/4 at a constant tempo: Debian's
# Ardour 7.3, headless (ardour7-lua), as scripts/ardour-check.sh does for 4/4 at 93 BPM.
# By hand only: CI does not need it. Installs ardour, sox and python3 through apt-get when
# they are missing (scripts/ensure-packages.sh) and downloads nothing else.
#
#   scripts/ardour-bars-check.sh            # the bundles of build/ (VST3 and LV2)
#
#   NEW_VST3, NEW_LV2  bundles to check (default: build/Whirlcut_artefacts/Release/...)
#   OUT                work folder (default: /tmp/ardour-bars-check); emptied first
#   CASES              which sessions (default: "waltz ramp step common"; also "waltz-beat",
#                      "change" and "loop")
#   STARTS             where each export starts, for every case: samples, or B<bar>+<quarters>
#                      (a point taken from Ardour's own tempo map). Default per case: "0 150000",
#                      the song's start and a point inside bar 2 where the plug-in joins the grid
#                      mid-bar; for "change" "0 B7+1.37" (the start and inside bar 7, in 3/4)
#   LOOP_FROM, LOOP_TO the "loop" case's range: from quarter LOOP_FROM to half a quarter past
#                      quarter LOOP_TO (default 4 and 12: bar 2 to half a quarter past bar 4)
#   PASSES             how many times the loop plays (default 4)
#
# The sessions (48 kHz, two stereo tracks "VST3" and "LV2" with Whirlcut on each, a 1 kHz tone
# of 0.5 peak on both, written into the session file as ardour-check.sh does):
#   waltz  3/4 at 93 BPM (the tempo map's meter set through Lua: TempoMap:set_meter), Speed 1/4,
#          Refresh 1 BAR, the other parameters at their defaults.
#   ramp   4/4, a tempo ramp 120 -> 90 BPM over the first 8 bars (32 quarter notes) and 90 BPM
#          after it (TempoMap:set_tempo at 0 and at quarter 32, then TempoMap:set_ramped on the
#          first point), with the values of the factory preset "Bar-End Brake" set one by one
#          (Speed 1/4, Refresh 1 BAR, Depth 100, Shape 80, Offset 75 %): Ardour 7.3 freezes
#          loading a VST3 preset file (docs/hosts.md).
#   step   as ramp, with a step 120 -> 90 BPM at bar 5 instead of the ramp.
#   common 4/4 at 93 BPM, Speed 1/4, Refresh 1 BAR: what ardour-check.sh measures, for comparison.
#   waltz-beat  3/4 at 93 BPM, Speed 1/16, Refresh 1/4 (cycles on the beat, not on the bar).
#   change 4/4, then 3/4 from bar 5 (quarter 16; a second TempoMap:set_meter) at 93 BPM,
#          Speed 1/4, Refresh 1 BAR.
#   loop   4/4 at 93 BPM, Speed 1/4, Refresh 1 BAR, played live (Ardour's exports ignore the loop
#          range): a loop range (written into the session file: Ardour 7.3's Lua makes no
#          Location) from bar 2 to half a quarter note past bar 4, its ends from Ardour's tempo
#          map, played PASSES times with Session:request_play_loop while a mono track "REC-<name>"
#          fed by each plug-in track's left output records (one file through all passes, Ardour's
#          loop fade off). Pass k is samples (k-1)*L .. k*L-1 of the file, L the loop's length.
# The VST3's parameters are set by name, normalised; the LV2's as patch properties by value.
# Each track is exported alone (Session:simple_export, 32-bit float WAV), one export per
# ardour7-lua run (Ardour 7.3's luasession corrupts its heap on a second export).
#
# What it reports, per export (and per loop recording, with each slice's pass):
#  - each slice start against its bar line, in samples, the bar lines taken from Ardour's own
#    tempo map (the sample and bar|beat|tick of every quarter note, printed by the Lua script
#    that makes the session: a bar line is a quarter at beat 1); for the ramp also against the
#    bar's last beat (its 4th quarter note) and
#    against three quarter notes at the bar's opening tempo (Offset 75 % of the bar as it is
#    settled when the cycle starts). The slice start is where the output leaves the plug-in's
#    own dry output (as ardour-check.sh finds it: the median output at each phase of the tone).
#  - the largest step between output samples, where it is (against the nearest slice), and
#    the tone's own largest step through the plug-in's dry path (the steps of that median).
#  - flutter: inside each slice, the longest run of samples that agree with the dry output
#    (a slice that drops back to dry and returns shows a run of hundreds of samples), and the
#    count of slices against the count of bars.
#  - the step that stands out most from the steps around it (48 samples either side): a cut
#    stands out by a large part of the signal's level, the gesture's fast passages do not (the
#    spin-up plays the tone up to about twice as high, so its steps reach about twice the
#    tone's own without any cut).
#
# What Ardour 7.3 gives a plug-in (its libs/ardour/vst3_plugin.cc and lv2_plugin.cc at tag 7.3):
#  - VST3: barPositionMusic = bbt.bars * 4, the bar's number (counted from 1) times four
#    whatever the time signature: one bar ahead of the song position in 4/4, and in 3/4 a bar
#    start that lies ahead of the position and moves away from it (4, 8, 12 ... while the bar
#    lines are at 0, 3, 6 ...). Ardour 7.5 gives (bars - 1) * 4, still four quarter notes a bar.
#    The tempo is the tempo point's own (quarter_notes_per_minute of the point): through a ramp
#    the ramp's opening tempo, while projectTimeMusic follows the ramp.
#  - LV2: frame, bar, barBeat, beatUnit, beatsPerBar and beatsPerMinute, no beat; the tempo
#    through a ramp is again the ramp's opening one. JUCE 7.0.5's LV2 wrapper reads no barBeat.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

OUT=${OUT:-/tmp/ardour-bars-check}
NEW_VST3=${NEW_VST3:-$repo/build/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3}
NEW_LV2=${NEW_LV2:-$repo/build/Whirlcut_artefacts/Release/LV2/Whirlcut.lv2}
CASES=${CASES:-waltz ramp step common}
STARTS=${STARTS:-}
LOOP_FROM=${LOOP_FROM:-4}
LOOP_TO=${LOOP_TO:-12}
PASSES=${PASSES:-4}

bash "$repo/scripts/ensure-packages.sh" ardour sox python3
PY=/usr/bin/python3

VST3_UID=ABCDEF019182FAEB4B74726E576C6374
LV2_URI=https://kestrune.com/plugins/whirlcut
PRESET=5b0e7d2a-4f1e-4c55-9d7e-ac0ffee00002   # our float-WAV export preset, written below
SR=48000

case "$OUT" in /|"") echo "refusing OUT=$OUT" >&2; exit 1 ;; esac
rm -rf "$OUT"
mkdir -p "$OUT/lib" "$OUT/vst3" "$OUT/lv2"
cp -a "$NEW_VST3" "$OUT/vst3/"
cp -a "$NEW_LV2" "$OUT/lv2/"

sox -n -r $SR -c 2 -b 32 -e floating-point "$OUT/tone.wav" synth 40 sine 1000 vol 0.5

# ---------------------------------------------------------------- Lua: make the session
cat > "$OUT/lib/create.lua" <<'EOF'
-- ardour7-lua create.lua DIR NAME VST3_UID LV2_URI METER TEMPO SETTING...
--   METER: NUM/DEN, or NUM/DEN,NUM2/DEN2@QUARTER (the second meter from QUARTER on, a bar line)
--   TEMPO: BPM, START:END:QUARTERS (a ramp from START to END over QUARTERS, END after it),
--          or START>END@QUARTER (a step from START to END at QUARTER)
--   SETTING: id:Label:plain:normalised
local dir, name, vuid, luri, sig, tempo = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
assert(create_session(dir, name, 48000), "cannot create session " .. dir)
local num, den, num2, den2, at2 = string.match(sig, "^(%d+)/(%d+),(%d+)/(%d+)@(%d+)$")
if not num then num, den = string.match(sig, "^(%d+)/(%d+)$") end
local t0, t1, span = string.match(tempo, "^([%d.]+):([%d.]+):(%d+)$")
local s0, s1, at = string.match(tempo, "^([%d.]+)>([%d.]+)@(%d+)$")
local tm = Temporal.TempoMap.fetch_writable()
if s0 then
  tm:set_tempo(Temporal.Tempo(tonumber(s0), tonumber(s0), 4), Temporal.timepos_t(0))
  tm:set_tempo(Temporal.Tempo(tonumber(s1), tonumber(s1), 4), Temporal.timepos_t.from_ticks(tonumber(at) * 1920))
elseif t0 then
  local first = tm:set_tempo(Temporal.Tempo(tonumber(t0), tonumber(t0), 4), Temporal.timepos_t(0))
  tm:set_tempo(Temporal.Tempo(tonumber(t1), tonumber(t1), 4), Temporal.timepos_t.from_ticks(tonumber(span) * 1920))
  print("RAMPED", tm:set_ramped(first, true))
else
  tm:set_tempo(Temporal.Tempo(tonumber(tempo), tonumber(tempo), 4), Temporal.timepos_t(0))
end
tm:set_meter(Temporal.Meter(tonumber(num), tonumber(den)), Temporal.timepos_t(0))
if num2 then                                             -- a second meter from quarter AT2 on
  tm:set_meter(Temporal.Meter(tonumber(num2), tonumber(den2)), Temporal.timepos_t.from_ticks(tonumber(at2) * 1920))
end
Temporal.TempoMap.update(tm)
tm = nil

local settings = {}
for i = 7, #arg do
  local id, label, plain, norm = string.match(arg[i], "^([^:]+):([^:]+):([^:]+):([^:]+)$")
  settings[#settings + 1] = { id = id, label = label, plain = tonumber(plain), norm = tonumber(norm) }
end

local function find_param(proc, want)                    -- a VST3 parameter by its name
  local plug = proc:to_insert():plugin(0)
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(i) == want then return i end
  end
end
local function find_prop(proc, want)                     -- an LV2 patch property by its id
  local a = proc:to_automatable()
  for p in a:all_automatable_params():iter() do
    local ac = a:automation_control(p, false)
    if not ac:isnil() and string.match(ac:name(), ":" .. want .. "$") then return ac end
  end
end

local function add_track(tname, uid, ptype)
  local r = Session:new_audio_track(2, 2, nil, 1, tname, ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true):front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, uid, ptype, "")
  assert(not proc:isnil(), "plug-in not found: " .. uid)
  assert(r:add_processor_by_index(proc, 0, nil, true) == 0)
  for _, s in ipairs(settings) do
    if ptype == ARDOUR.PluginType.VST3 then
      local p = find_param(proc, s.label)
      assert(p, "VST3 parameter not found: " .. s.label)
      ARDOUR.LuaAPI.set_processor_param(proc, p, s.norm)
    else
      local ac = find_prop(proc, s.id)
      assert(ac, "LV2 property not found: " .. s.id)
      ac:set_value(s.plain, PBD.GroupControlDisposition.NoGroup)
    end
  end
  print("TRACK", tname, proc:name(), ptype)
end
add_track("VST3", vuid, ARDOUR.PluginType.VST3)
add_track("LV2", luri, ARDOUR.PluginType.LV2)
ARDOUR.LuaAPI.usleep(500000)   -- process cycles, so the LV2's patch:Set messages reach run()
Session:save_state("", false, false, false, false, false)

local map = Temporal.TempoMap.read()
local m = map:meter_at(Temporal.timepos_t(0))
print("METER", m:divisions_per_bar() .. "/" .. m:note_value())
for h = 0, 160 do                                        -- every eighth note, for the loop's ends
  print(string.format("EIGHTH\t%d\t%d", h, Temporal.timepos_t.from_ticks(h * 960):samples()))
end
for q = 0, 80 do                                         -- every quarter note: where Ardour puts it
  local p = Temporal.timepos_t.from_ticks(q * 1920)
  print(string.format("QUARTER\t%d\t%d\t%.6f\t%s", q, p:samples(), map:quarters_per_minute_at(p), map:bbt_at(p):str()))
end
EOF

# ---------------------------------------------------------------- Lua: export one track alone
cat > "$OUT/lib/export.lua" <<'EOF'
-- ardour7-lua export.lua DIR NAME OUTDIR PRESET_UUID TRACK START NSAMPLES LABEL
local dir, name, outdir, preset, track, start, len, label = table.unpack(arg, 1, 8)
assert(load_session(dir, name), "cannot load session " .. dir)
ARDOUR.LuaAPI.usleep(300000)
for r in Session:get_routes():iter() do
  if not r:is_master() and not r:is_monitor() then
    r:mute_control():set_value(r:name() == track and 0 or 1, PBD.GroupControlDisposition.NoGroup)
  end
end
ARDOUR.LuaAPI.usleep(100000)
local e = Session:simple_export()
assert(e:set_preset(preset), "export preset not found")
e:set_folder(outdir)
e:set_name(label)
e:set_range(tonumber(start), tonumber(start) + tonumber(len))
print("EXPORT", label, track, start, len, e:run_export())
EOF

# ---------------------------------------------------------------- python: the loop range
cat > "$OUT/lib/loop.py" <<'EOF'
# loop.py SESSION.ardour START END: Ardour's loop range (a Location flagged IsAutoLoop) from
# sample START to END; Ardour 7.3's Lua makes no Location, so it is written into the session file.
import sys
import xml.etree.ElementTree as ET
sess_file, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tree = ET.parse(sess_file)
root = tree.getroot()
nid = int(root.get("id-counter"))
ET.SubElement(root.find("Locations"), "Location", {"id": str(nid), "name": "Loop",
    "start": "a%d" % (start * (282240000 // 48000)), "end": "a%d" % (end * (282240000 // 48000)),
    "flags": "IsAutoLoop,IsHidden", "locked": "0", "timestamp": "0", "cue": "0"})
root.set("id-counter", str(nid + 1))
tree.write(sess_file, encoding="UTF-8", xml_declaration=True)
EOF

# ---------------------------------------------------------------- Lua: play the loop live, recorded
cat > "$OUT/lib/loop.lua" <<'EOF'
-- ardour7-lua loop.lua DIR NAME PASSES: a mono track "REC-<name>" fed by the left output of
-- each of the tracks VST3 and LV2 records while the loop plays PASSES times from its start
-- (no loop fade on the tone). Ardour records one file through all passes: pass k is samples
-- (k-1)*L .. k*L-1 of it, L the loop's length.
local dir, name, passes = arg[1], arg[2], tonumber(arg[3])
assert(load_session(dir, name), "cannot load session " .. dir)
ARDOUR.config():set_loop_fade_choice(ARDOUR.LoopFadeChoice.NoLoopFade)
for _, n in ipairs({"VST3", "LV2"}) do
  local t = Session:new_audio_track(1, 1, nil, 1, "REC-" .. n, ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true):front()
  t:input():disconnect_all(nil)
  assert(t:input():audio(0):connect(Session:route_by_name(n):output():audio(0):name()) == 0)
  t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
end
local loop = Session:locations():auto_loop_location()
assert(loop, "no loop range")
print("LOOP", loop:start():samples(), loop:_end():samples(), passes)
Session:request_locate(loop:start():samples(), false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
assert(Session:transport_sample() == loop:start():samples(), "not at the loop's start")
Session:maybe_enable_record(false)
Session:request_play_loop(true, true)
local wraps, last, waited = 0, Session:transport_sample(), 0
while wraps < passes and waited < 120000 do              -- the transport going back is a new pass
  ARDOUR.LuaAPI.usleep(5000); waited = waited + 5
  local now = Session:transport_sample()
  if now < last then wraps = wraps + 1; print("WRAP", wraps, last, now) end
  last = now
end
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
Session:save_state("", false, false, false, false, false)
print("RECORDED", wraps)
EOF

# ---------------------------------------------------------------- python: the settings as saved
cat > "$OUT/lib/state.py" <<'EOF'
# state.py SESSION_DIR SNAPSHOT: the plug-ins' parameters as saved (LV2: its own state in
# plugins/*/state*/state.ttl, JUCE's base64; VST3: the <chunk> in the session file).
import sys, re, glob, os, base64
T = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
def juce_b64(s):
    size, data = s.split(".", 1)
    v = 0
    for i, c in enumerate(data):
        v |= T.index(c) << (6 * i)
    return (v & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
def params(blob):
    return " ".join("%s=%s" % (k.decode(), v.decode()) for k, v in re.findall(rb'<PARAM id="([a-z]+)" value="([^"]+)"', blob))
d, name = sys.argv[1], sys.argv[2]
xml = open(os.path.join(d, name + ".ardour")).read()
for m in re.finditer(r'<Processor id="(\d+)" name="Whirlcut" active="(\d)"[^>]*type="(lv2|vst3)"', xml):
    pid, active, kind = m.groups()
    body = xml[m.end():xml.find("</Processor>", m.end())]
    if kind == "lv2":
        files = sorted(glob.glob(os.path.join(d, "plugins", pid, "state*", "state.ttl")), key=os.path.getmtime)
        st = re.search(r'StateString> "([^"]+)"', open(files[-1]).read()).group(1)
        print("  saved LV2 :", params(juce_b64(st)))
    else:
        ch = re.search(r"<chunk>([^<]+)</chunk>", body)
        print("  saved VST3:", params(base64.b64decode(ch.group(1))) if ch else "?")
EOF

# ---------------------------------------------------------------- python: slices, steps, flutter
cat > "$OUT/lib/analyse.py" <<'EOF'
# analyse.py QUARTERS.tsv OFFSET_FRACTION LABEL=OUT.wav@START[~LOOP_END] ...
# QUARTERS.tsv: "QUARTER q sample bpm bbt" lines from Ardour's tempo map; its bar lines are the
# quarters at beat 1 of their bar (so a meter change moves them). With ~LOOP_END the file is a
# live recording of a loop from START to LOOP_END played over and over: its sample i is session
# sample START + i mod (LOOP_END - START), in pass i div (LOOP_END - START) + 1.
import sys, subprocess, array, bisect, collections
SR, THR, QUIET, P = 48000, 1e-5, int(0.020 * 48000), 48
qfile, frac = sys.argv[1], float(sys.argv[2])
quarter, qbpm, barq = {}, {}, []
for line in open(qfile):
    f = line.rstrip("\n").split("\t")
    if f[0] == "QUARTER":
        q = int(f[1]); quarter[q] = int(f[2]); qbpm[q] = float(f[3])
        if f[4].endswith("|1|0"): barq.append(q)
bars = [quarter[q] for q in barq]
def ch0(path):
    raw = subprocess.check_output(["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-", "remix", "1"])
    a = array.array("f"); a.frombytes(raw); return a
for entry in sys.argv[3:]:
    label, rest = entry.split("=", 1)
    path, where = rest.rsplit("@", 1)
    s0, _, lend = where.partition("~"); s0 = int(s0)
    out = ch0(path); n = len(out)
    L = int(lend) - s0 if lend else n + 1
    pos = [s0 + i % L for i in range(n)]                  # session sample of each output sample
    cols = [[] for _ in range(P)]
    for i in range(n): cols[pos[i] % P].append(out[i])
    tmpl = [0.0] * P
    for k in range(P):
        col = sorted(cols[k]); tmpl[k] = col[len(col) // 2]
    res = [abs(out[i] - tmpl[pos[i] % P]) for i in range(n)]
    events, i = [], 0
    while i < n:
        if res[i] > THR:
            j, last = i, i
            while j < n and j - last < QUIET:
                if res[j] > THR: last = j
                j += 1
            events.append((i, last)); i = j
        else:
            i += 1
    own = max(abs(tmpl[k] - tmpl[k - 1]) for k in range(P))
    steps = [abs(out[i] - out[i - 1]) for i in range(1, n)]
    big = max(range(len(steps)), key=lambda i: steps[i]) + 1
    # A cut stands out from the steps around it; a fast passage of the gesture (the spin-up
    # plays the tone up to twice as high, so steps up to twice the tone's own) does not.
    W = P
    wmax, dq = [0.0] * len(steps), collections.deque()
    for j in range(len(steps) - 1, -1, -1):              # wmax[j] = max(steps[j:j+W])
        while dq and steps[dq[-1]] <= steps[j]: dq.pop()
        dq.append(j)
        if dq[0] >= j + W: dq.popleft()
        wmax[j] = steps[dq[0]]
    def excess(j):
        around = max(wmax[j - W] if j >= W else 0.0, wmax[j + 1] if j + 1 < len(steps) else 0.0)
        return steps[j] - around
    cut = max(range(len(steps)), key=excess)
    def near(at):
        e = min(events, key=lambda e: min(abs(at - e[0]), abs(at - e[1]))) if events else None
        return ("%+d from slice start, %+d from its end" % (at - e[0], at - e[1])) if e else "-"
    def place(i):
        return "session sample %d" % pos[i] + (", pass %d" % (i // L + 1) if lend else "")
    barset = set(bars)
    nbars = sum(1 for i in range(n) if pos[i] in barset) if lend else sum(1 for b in bars if s0 <= b < s0 + n)
    print("\n== %s: %s from session sample %d, %d samples; %d slices, %d bar lines inside"
          % (label, "live loop to %s (%d samples a pass, %.3f passes)" % (lend, L, n / L) if lend else "export",
             s0, n, len(events), nbars))
    print("   largest step %.5f at %s (%s); the tone's own through the dry path %.5f (ratio %.2f)"
          % (steps[big - 1], place(big), near(big), own, steps[big - 1] / own))
    print("   step standing out most from the %d on either side: %.5f, %+.5f above them, at %s (%s)"
          % (W, steps[cut], excess(cut), place(cut + 1), near(cut + 1)))
    print("   pass | bar | bar line  | slice start | vs bar line | vs %s | vs bar at opening tempo | slice len | longest dry run inside"
          % ("beat %.2f" % (1 + frac * 4) if frac else "bar line"))
    for k, (a, b) in enumerate(events):
        ss = pos[a]
        bi = bisect.bisect_right(bars, ss + 2000) - 1    # a start a few samples early counts to its bar line
        bi = max(bi, 0)
        bar, qb = bars[bi], barq[bi]
        bpb = (barq[bi + 1] - qb) if bi + 1 < len(barq) else (barq[bi] - barq[bi - 1])
        beat = quarter.get(qb + round(frac * bpb))
        settled = bar + frac * bpb * 60.0 / qbpm[qb] * SR
        run = best = 0
        for q in range(a + P, b - P):
            run = run + 1 if res[q] <= THR else 0
            best = max(best, run)
        print("   %4s | %3d | %9d | %11d | %+11d | %11s | %23s | %9d | %d"
              % (a // L + 1 if lend else "-", bi + 1, bar, ss, ss - bar,
                 "%+d" % (ss - beat) if beat is not None else "-",
                 "%+.1f" % (ss - settled), b - a + 1, best))
EOF

# ---------------------------------------------------------------- Ardour's settings for this run
export XDG_CONFIG_HOME="$OUT/config" XDG_CACHE_HOME="$OUT/cache"
export VST3_PATH="$OUT/vst3" LV2_PATH="$OUT/lv2:/usr/lib/lv2"
mkdir -p "$XDG_CONFIG_HOME/ardour7/export"
sed -e 's/20b4ab09-6452-4cb3-bd66-b921cdbd2942/7a1c0e3e-0c1d-4c2b-9f6e-a1c0e3e0c1d5/' \
    -e 's/name="BWAV 32float Export"/name="ardour-bars-check float"/' -e 's/analyse="[a-z]*"/analyse="false"/' \
    -e 's/"broadcast-info" value="true"/"broadcast-info" value="false"/' \
    "/usr/share/ardour7/export/BWAV 32float Export.format" > "$XDG_CONFIG_HOME/ardour7/export/ardour-bars-check.format"
cat > "$XDG_CONFIG_HOME/ardour7/export/ardour-bars-check.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$PRESET" name="ardour-bars-check float">
  <ExportFormat id="7a1c0e3e-0c1d-4c2b-9f6e-a1c0e3e0c1d5"/>
  <ExportFilename><Folder relative="1" path="export"/><Field name="timespan" enabled="1"/></ExportFilename>
</ExportPreset>
EOF
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$VST3_PATH/Whirlcut.vst3"

# Ardour 7.3's luasession may die on its way out after an export (see ardour-check.sh): the
# exit is noted, not fatal, and each export is checked by its file instead.
lua() { # LOG SCRIPT ARGS...
    local log=$1; shift
    echo "+ ardour7-lua $*" >> "$OUT/commands.log"
    local rc=0
    timeout 600 ardour7-lua "$@" > "$log" 2>&1 || rc=$?
    grep -E '^(TRACK|RAMPED|METER|EXPORT|LOOP|WRAP|RECORDED|Error|\[ERROR\])' "$log" || true
    if [ $rc -ne 0 ]; then echo "   (ardour7-lua exited $rc: $(grep -v -E '^(lua/|Butler)' "$log" | tail -1))"; fi
}

setting() { # ID LABEL PLAIN MIN MAX
    awk -v id="$1" -v l="$2" -v v="$3" -v lo="$4" -v hi="$5" 'BEGIN { printf "%s:%s:%s:%.9f", id, l, v, (v - lo) / (hi - lo) }'
}

for c in $CASES; do
    starts=
    case $c in
        waltz) sig=3/4; tempo=93; frac=0; seconds=20
               set=("$(setting speed Speed 13 0 19)" "$(setting refresh Refresh 18 0 19)") ;;
        ramp)  sig=4/4; tempo=120:90:32; frac=0.75; seconds=30
               set=("$(setting speed Speed 13 0 19)" "$(setting refresh Refresh 18 0 19)" "$(setting depth Depth 100 0 100)"
                    "$(setting shape Shape 80 0 100)" "$(setting offset Offset 75 0 100)" "$(setting slice Slice 0 -100 100)") ;;
        step)  sig=4/4; tempo='120>90@16'; frac=0.75; seconds=20
               set=("$(setting speed Speed 13 0 19)" "$(setting refresh Refresh 18 0 19)" "$(setting depth Depth 100 0 100)"
                    "$(setting shape Shape 80 0 100)" "$(setting offset Offset 75 0 100)" "$(setting slice Slice 0 -100 100)") ;;
        common) sig=4/4; tempo=93; frac=0; seconds=15
               set=("$(setting speed Speed 13 0 19)" "$(setting refresh Refresh 18 0 19)") ;;
        waltz-beat) sig=3/4; tempo=93; frac=0; seconds=15
               set=("$(setting speed Speed 7 0 19)" "$(setting refresh Refresh 13 0 19)") ;;
        change) sig=4/4,3/4@16; tempo=93; frac=0; seconds=20; starts="0 B7+1.37"
               set=("$(setting speed Speed 13 0 19)" "$(setting refresh Refresh 18 0 19)") ;;
        loop)  sig=4/4; tempo=93; frac=0
               set=("$(setting speed Speed 13 0 19)" "$(setting refresh Refresh 18 0 19)") ;;
        *) echo "unknown case $c" >&2; exit 1 ;;
    esac
    starts=${STARTS:-${starts:-0 150000}}
    echo "### $c: $sig, tempo $tempo"
    sess="$OUT/$c/session"; mkdir -p "$OUT/$c"
    lua "$OUT/$c/create.log" "$OUT/lib/create.lua" "$sess" wc "$VST3_UID" "$LV2_URI" "$sig" "$tempo" "${set[@]}"
    grep '^QUARTER' "$OUT/$c/create.log" > "$OUT/$c/quarters.tsv"
    $PY "$repo/scripts/ardour/inject.py" "$sess/wc.ardour" "$OUT/tone.wav"
    $PY "$OUT/lib/state.py" "$sess" wc
    specs=()
    if [ "$c" = loop ]; then                             # played live, both tracks at once
        ls=$(awk -F'\t' -v h=$((2 * LOOP_FROM)) '$1 == "EIGHTH" && $2 == h { print $3 }' "$OUT/$c/create.log")
        le=$(awk -F'\t' -v h=$((2 * LOOP_TO + 1)) '$1 == "EIGHTH" && $2 == h { print $3 }' "$OUT/$c/create.log")
        $PY "$OUT/lib/loop.py" "$sess/wc.ardour" "$ls" "$le"
        lua "$OUT/$c/loop.log" "$OUT/lib/loop.lua" "$sess" wc "$PASSES"
        for t in VST3 LV2; do
            f=$(ls "$sess"/interchange/*/audiofiles/*REC-$t*.wav)
            got=$(soxi -s "$f"); need=$((PASSES * (le - ls)))
            if [ "$got" -lt "$need" ]; then echo "recording $f: $got samples, $need wanted" >&2; exit 1; fi
            sox -V1 "$f" "$OUT/$c/loop-$t.wav" trim 0 "${need}s"
            specs+=("loop-$t=$OUT/$c/loop-$t.wav@$ls~$le")
        done
    fi
    for t in VST3 LV2; do
        [ "$c" = loop ] && continue
        for s in $starts; do
            case $s in B*)                               # B<bar>+<quarters>: from Ardour's tempo map
                s=$(awk -F'\t' -v b="${s%%+*}" -v q="${s#*+}" '
                    $1 == "QUARTER" { at[$2] = $3; if ($5 == substr(b, 2) "|1|0") q0 = $2 }
                    END { w = int(q); printf "%d", at[q0 + w] + (q - w) * (at[q0 + w + 1] - at[q0 + w]) }' "$OUT/$c/create.log") ;;
            esac
            label="$c-$t-$s"
            lua "$OUT/$c/export-$t-$s.log" "$OUT/lib/export.lua" "$sess" wc "$OUT/$c/export" "$PRESET" "$t" "$s" $((seconds * SR)) "$label"
            got=$(soxi -s "$OUT/$c/export/$label.wav" 2>/dev/null || echo 0)
            if [ "$got" -ne $((seconds * SR)) ]; then echo "export $label: $got samples" >&2; exit 1; fi
            specs+=("$label=$OUT/$c/export/$label.wav@$s")
        done
    done
    case $sig in */4|*/4,*/4@*) ;; *) echo "only quarter-note meters are analysed" >&2; exit 1 ;; esac
    $PY "$OUT/lib/analyse.py" "$OUT/$c/quarters.tsv" "$frac" "${specs[@]}" | tee "$OUT/$c/report.txt"
done
echo
echo "Commands: $OUT/commands.log; logs, sessions and exports under $OUT"
