# bash completion for peelarc: its options, a directory after -d, nothing
# where a split string, a number of processes or a size goes, files
# everywhere else.

_peelarc()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    # One candidate a line, so that names with blanks stay whole.
    local IFS=$'\n'
    local options=$'-c\n-d\n-e\n-E\n-f\n--confine\n--directory=\n--exit-0\n--force\n--help\n--list\n--max-processes=\n--overwrite\n--split-at=\n--tmp-size=\n--version'
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
    # bash breaks "--directory=out" into "--directory", "=" and "out".
    if [ "$cur" = "=" ]; then
        cur=
    elif [ "$prev" = "=" ] && [ "$COMP_CWORD" -gt 1 ]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi

    case $prev in
        -d|--directory)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return
            ;;
        -E|--split-at|--max-processes|--tmp-size)
            # Any text or number: nothing to offer.
            COMPREPLY=()
            return
            ;;
    esac

    case $cur in
        --directory=*)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -P --directory= -- "${cur#--directory=}"))
            return
            ;;
        --split-at=*|--max-processes=*|--tmp-size=*)
            COMPREPLY=()
            return
            ;;
        -*)
            COMPREPLY=($(compgen -W "$options" -- "$cur"))
            # An option that wants its argument after "=" gets no space.
            if [ ${#COMPREPLY[@]} -eq 1 ] && [ "${COMPREPLY[0]%=}" != "${COMPREPLY[0]}" ]; then
                compopt -o nospace 2>/dev/null
            fi
            return
            ;;
    esac

    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
} &&
# Names alone are quoted as names (compopt -o filenames above): an option
# quoted so, "--directory\=", would be an option no more.
complete -F _peelarc peelarc
