# inject.py SESSION.ardour TONE.wav: a whole-file region of the (stereo) WAV at 0 on every
# audio playlist. Ardour 7.3 times: "a<superclock>", 282240000 superclock ticks a second.
import sys, os, glob, shutil, subprocess
import xml.etree.ElementTree as ET
sess_file, wav = sys.argv[1], sys.argv[2]
afdir = glob.glob(os.path.join(os.path.dirname(os.path.abspath(sess_file)), "interchange", "*", "audiofiles"))[0]
shutil.copy(wav, os.path.join(afdir, "tone.wav"))
nframes = int(subprocess.check_output(["soxi", "-s", wav]).strip())
length = "a%d@a0" % (nframes * (282240000 // 48000))
tree = ET.parse(sess_file)
root = tree.getroot()
nid = [900000]
def newid():
    nid[0] += 1
    return str(nid[0])
sids = []
for ch in (0, 1):
    sids.append(newid())
    ET.SubElement(root.find("Sources"), "Source", {"name": "tone.wav", "type": "audio", "flags": "",
        "id": sids[-1], "captured-for": "", "take-id": "", "channel": str(ch), "origin": "", "gain": "1"})
def region(whole):
    a = {"name": "tone", "muted": "0", "opaque": "1", "locked": "0", "automatic": "0",
         "whole-file": "1" if whole else "0", "import": "0", "external": "0", "hidden": "0",
         "start": "a0", "length": length, "position": "a0", "sync-position": "a0",
         "stretch": "1", "shift": "1", "layering-index": "0", "id": newid(), "type": "audio",
         "envelope-active": "0", "default-fade-in": "0", "default-fade-out": "0",
         "fade-in-active": "0", "fade-out-active": "0", "scale-amplitude": "1", "channels": "2"}
    for i, s in enumerate(sids):
        a["source-%d" % i] = s
        a["master-source-%d" % i] = s
    return a
ET.SubElement(root.find("Regions"), "Region", region(True))
for pl in root.find("Playlists").findall("Playlist"):
    if pl.get("type") == "audio":
        ET.SubElement(pl, "Region", region(False))
root.set("id-counter", str(max(int(root.get("id-counter")), nid[0] + 1)))
tree.write(sess_file, encoding="UTF-8", xml_declaration=True)
