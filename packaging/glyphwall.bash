# bash completion for glyphwall: its flag letters, and nothing for texts,
# numbers and mark strings, which are the user's own words. glyphwall opens
# no file, so file names are never offered.

# Prints how many of the arguments after a flag argument are mark strings:
# one for each m in it, read as glyphwall reads it (letters in either case,
# a number after w, i or b skipped, nothing after q).
_glyphwall_marks_taken()
{
    local word=${1#-} count=0 letter
    while [ -n "$word" ]; do
        letter=${word:0:1}
        word=${word:1}
        case $letter in
            q|Q) break ;;
            m|M) count=$((count + 1)) ;;
            w|W|i|I|b|B)
                word=${word#-}
                while [[ $word == [0-9]* ]]; do
                    word=${word:1}
                done
                ;;
        esac
    done
    echo "$count"
}

_glyphwall()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local letters='a b c d e f g h i j k l m n o p q r s t u v w x'
    local i word marks_due=0 letter
    COMPREPLY=()

    # The words before this one decide whether it is a mark string.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [ "$marks_due" -gt 0 ]; then
            marks_due=$((marks_due - 1))
        elif [ "${word:0:1}" = - ] && [ "$word" != - ]; then
            marks_due=$((marks_due + $(_glyphwall_marks_taken "$word")))
        fi
    done
    # A mark string may be anything, even a word that begins with -.
    [ "$marks_due" -gt 0 ] && return

    case $cur in
        ''|-)
            # The flags one by one, and the lone - that reads a line of
            # standard input.
            COMPREPLY=(-)
            for letter in $letters; do
                COMPREPLY+=("-$letter")
            done
            ;;
        -*[qQ]*)
            # glyphwall ignores what follows q.
            COMPREPLY=("$cur")
            ;;
        -*[0-9]|-*[wWiIbB]|-*[wWiIbB]-)
            # A number belongs here: nothing to offer.
            ;;
        -*)
            # Flags stand together in one argument: the argument as it is,
            # or with one more flag letter.
            COMPREPLY=("$cur")
            for letter in $letters; do
                COMPREPLY+=("$cur$letter")
            done
            ;;
    esac
    # Any other word is a text to print.
} &&
complete -F _glyphwall glyphwall
