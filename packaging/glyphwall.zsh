#compdef glyphwall
# zsh completion for glyphwall: its flag letters with what each does, and
# nothing for texts, numbers and mark strings, which are the user's own
# words. glyphwall opens no file, so file names are never offered.

local -a letters
letters=(
  'a:marks from the text as they are'
  'b:blank lines before the banner (a number follows)'
  'c:centred on the page'
  'd:default marking'
  'e:echo the text on one line'
  'f:fat: glyph columns twice'
  'g:these settings become the defaults'
  'h:horizontally normal'
  'i:indent (a number follows)'
  'j:jammed cells, 8 by 8'
  'k:mark with the text'\''s own characters'
  'l:left justified'
  'm:the next argument is the mark string'
  'n:negative image'
  'o:open cells, 9 by 9'
  'p:positive image'
  'q:ignore the rest of this argument'
  'r:right justified'
  's:each character drawn with itself'
  't:tall: glyph rows twice'
  'u:upper-case marks from the text'
  'v:vertically normal'
  'w:page width (a number follows)'
  'x:big letters'
)

# The words before this one decide whether it is a mark string: each m in
# a flag argument takes one of the arguments after it, read as glyphwall
# reads it (letters in either case, a number after w, i or b skipped,
# nothing after q).
local word rest
integer i marks_due=0
for (( i = 2; i < CURRENT; i++ )); do
  word=${words[i]}
  if (( marks_due > 0 )); then
    (( marks_due-- ))
  elif [[ $word == -?* ]]; then
    rest=${word#-}
    while [[ -n $rest ]]; do
      case ${rest[1]} in
        [qQ]) break ;;
        [mM]) (( marks_due++ )) ;;
        [wWiIbB]) rest=${rest[2,-1]}; rest=${rest#-}; rest=${rest##[0-9]#}; continue ;;
      esac
      rest=${rest[2,-1]}
    done
  fi
done
# A mark string may be anything, even a word that begins with -.
if (( marks_due > 0 )); then
  _message 'mark string'
  return 1
fi

case $PREFIX in
  '')
    _describe -t flags 'flag' letters -P - -S ''
    ;;
  -*[qQ]*)
    # glyphwall ignores what follows q.
    compadd -- "$PREFIX"
    ;;
  -*[0-9]|-*[wWiIbB]|-*[wWiIbB]-)
    _message 'number'
    ;;
  -*)
    # Flags stand together in one argument: one more letter after those
    # typed.
    compset -P '*'
    _describe -t flags 'flag' letters -S ''
    ;;
  *)
    _message 'text to print'
    ;;
esac
