#!/usr/bin/env perl
# Corrects what JUCE 7's LV2 wrapper writes into dsp.ttl, in place:
# - foaf:mbox is a mailto: URI (JUCE writes the bare address, which reads as a
#   relative file path);
# - the scale points of a choice parameter carry its own values (JUCE writes
#   them normalised to 0..1 while the parameter's range is its index range).
use strict;
use warnings;

my $file = shift or die "usage: fix-lv2-ttl.pl dsp.ttl\n";
open my $in, '<', $file or die "$file: $!\n";
my @lines = <$in>;
close $in;

my $mark = "# Scale points and maker address corrected after generation.\n";
exit 0 if grep { $_ eq $mark } @lines;
unshift @lines, $mark;

my ($min, $max, $enumeration);
for (@lines) {
    s{foaf:mbox <(?!mailto:)([^>]+)>}{foaf:mbox <mailto:$1>};

    ($min, $max, $enumeration) = (undef, undef, 0) if /^\S/;    # a new subject
    $enumeration = 1 if /lv2:enumeration/;
    $min = $1 if /lv2:minimum\s+(-?[\d.e+-]+)/;
    $max = $1 if /lv2:maximum\s+(-?[\d.e+-]+)/;

    if (/^(\s*rdf:value\s+)(-?[\d.e+-]+)(\s*;.*)$/s && $enumeration && defined $min && defined $max && $max - $min > 1) {
        # A choice's values are whole numbers.
        $_ = $1 . sprintf ('%.0f', $min + $2 * ($max - $min)) . $3;
    }
}

open my $out, '>', $file or die "$file: $!\n";
print $out @lines;
close $out;
