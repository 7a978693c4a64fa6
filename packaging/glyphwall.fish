# fish completion for glyphwall: its flag letters with what each does, and
# nothing for texts, numbers and mark strings, which are the user's own
# words. glyphwall opens no file, so file names are never offered.

# Prints the candidates for the token being completed, each with its
# description after a tab.
function __glyphwall_candidates
    set -l letters a b c d e f g h i j k l m n o p q r s t u v w x
    set -l meanings 'Marks from the text as they are' 'Blank lines before the banner (a number follows)' \
        'Centred on the page' 'Default marking' 'Echo the text on one line' 'Fat: glyph columns twice' \
        'These settings become the defaults' 'Horizontally normal' 'Indent (a number follows)' \
        'Jammed cells, 8 by 8' "Mark with the text's own characters" 'Left justified' \
        'The next argument is the mark string' 'Negative image' 'Open cells, 9 by 9' 'Positive image' \
        'Ignore the rest of this argument' 'Right justified' 'Each character drawn with itself' \
        'Tall: glyph rows twice' 'Upper-case marks from the text' 'Vertically normal' \
        'Page width (a number follows)' 'Big letters'

    # The words before this one decide whether it is a mark string: each m
    # in a flag argument takes one of the arguments after it, read as
    # glyphwall reads it (letters in either case, a number after w, i or b
    # skipped, nothing after q).
    set -l marks_due 0
    for word in (commandline -opc)[2..-1]
        if test $marks_due -gt 0
            set marks_due (math $marks_due - 1)
        else if string match -qr -- '^-.' $word
            set -l flags (string replace -r -- '^-' '' $word | string lower | string replace -ar -- '([wib])-?[0-9]*' '$1')
            set flags (string replace -r -- 'q.*' '' "$flags")
            set marks_due (math $marks_due + (string length -- (string replace -ar -- '[^m]' '' "$flags")))
        end
    end
    # A mark string may be anything, even a word that begins with -.
    test $marks_due -gt 0; and return

    set -l token (commandline -ct)
    if test -z "$token"; or test "$token" = -
        printf '%s\t%s\n' - 'The next line of standard input'
        for i in (seq (count $letters))
            printf '%s\t%s\n' -$letters[$i] $meanings[$i]
        end
    else if string match -qr -- '^-.*[qQ]' $token
        # glyphwall ignores what follows q.
        printf '%s\n' $token
    else if string match -qr -- '^-.*([0-9]|[wWiIbB]-?)$' $token
        # A number belongs here: nothing to offer.
    else if string match -qr -- '^-' $token
        # Flags stand together in one argument: the argument as it is, or
        # with one more flag letter.
        printf '%s\n' $token
        for i in (seq (count $letters))
            printf '%s\t%s\n' $token$letters[$i] $meanings[$i]
        end
    end
    # Any other word is a text to print.
end

complete -c glyphwall -f -a '(__glyphwall_candidates)'
