#!/usr/bin/perl
# Reads QIF files with Debian's Finance::QIF and prints every record it
# returns, one line each: the header, then the fields in name order; the split
# lines of an entry as "splits=" and one "{field=value|...}" each. Any
# warning of the parser ends the run with a failure, except one: the parser
# does not know the "$" (balance) line of an "!Account" block and warns
# "Unknown field '$'" for it. That warning alone is let through, and only when
# the line it names really is a "$" line inside an "!Account" block.
#
# Usage: perl qif_parse.pl FILE...
use strict;
use warnings;
use Finance::QIF;

my $current_lines;

$SIG{__WARN__} = sub {
    my ($message) = @_;
    if ($message =~ /^Unknown field '\$' in file '.*' line (\d+)/s) {
        my $number = $1;
        my $line = $current_lines->[$number - 1] // '';
        my $header = '';
        for my $i (reverse 0 .. $number - 2) {
            if ($current_lines->[$i] =~ /^!(.*)$/) { $header = $1; last; }
        }
        return if $line =~ /^\$/ && $header eq 'Account';
    }
    die "parser warning: $message";
};

sub splits {
    my ($list) = @_;
    return join('', map { my $s = $_; '{' . join('|', map { "$_=$s->{$_}" } sort keys %$s) . '}' } @$list);
}

die "usage: qif_parse.pl FILE...\n" unless @ARGV;
for my $file (@ARGV) {
    open(my $in, '<', $file) or die "cannot read $file: $!\n";
    my @lines = <$in>;
    close($in);
    chomp(@lines);
    $current_lines = \@lines;

    (my $name = $file) =~ s{.*/}{};
    print "file $name\n";
    my $qif = Finance::QIF->new(file => $file);
    while (my $record = $qif->next()) {
        my @fields = map { $_ eq 'splits' ? "splits=" . splits($record->{splits}) : "$_=$record->{$_}" }
          grep { $_ ne 'header' } sort keys %$record;
        print join('|', $record->{header}, @fields), "\n";
    }
}
exit 0;
