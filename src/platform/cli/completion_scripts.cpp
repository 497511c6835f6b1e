/*
 * Holds one script template and one loading help for each shell, and fills in the program's name.
 * The scripts share one protocol: run the program with the request command, the words before the
 * cursor and the word at it, then read a candidate from each line up to its first tab and the
 * directive from the line starting with ":". What they do with these differs, since each shell has
 * its own way to take descriptions and to fall back to file names. The public functions pick a
 * template by shell and pass it through fill(), so a new placeholder has to be handled there.
 */
#include "platform/cli/completion_scripts.h"

#include <cctype>

#include "platform/cli/completion_request.h"

namespace kestrel::platform::cli {

namespace {

// Requests: "@REQUEST@" is the request command's name, "@PROGRAM@" the
// program, "@ID@" the program's name made fit for a shell function name.
constexpr std::string_view kBash = R"SCRIPT(# bash completion for @PROGRAM@
#
# Load it with:  source <(@PROGRAM@ completion bash)

__@ID@_complete() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    (( COMP_CWORD > 0 )) && prev="${COMP_WORDS[COMP_CWORD-1]}"
    COMPREPLY=()

    # bash splits "--flag=value" at the "="; a joined value is the shell's own.
    if [[ $cur == "=" || $prev == "=" ]]; then
        return 0
    fi

    local out
    out=$(@PROGRAM@ @REQUEST@ "${COMP_WORDS[@]:1:COMP_CWORD-1}" "$cur" 2>/dev/null) || return 0

    local line directive=0
    local -a names=() descriptions=()
    while IFS= read -r line; do
        if [[ $line == :* ]]; then
            directive=${line#:}
            continue
        fi
        [[ -z $line ]] && continue
        names+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
        else
            descriptions+=("")
        fi
    done <<< "$out"

    if (( ${#names[@]} == 0 )); then
        if [[ $directive == 4 ]]; then
            compopt +o default 2>/dev/null
        fi
        return 0
    fi
    if (( ${#names[@]} == 1 )); then
        COMPREPLY=("${names[0]}")
        return 0
    fi

    # Several candidates: list them with their descriptions in one column.
    local i width=0
    for i in "${!names[@]}"; do
        (( ${#names[i]} > width )) && width=${#names[i]}
    done
    for i in "${!names[@]}"; do
        if [[ -n ${descriptions[i]} ]]; then
            COMPREPLY+=("$(printf '%-*s  (%s)' "$width" "${names[i]}" "${descriptions[i]}")")
        else
            COMPREPLY+=("${names[i]}")
        fi
    done
}

complete -o default -F __@ID@_complete @PROGRAM@
)SCRIPT";

// In zsh, words[1] is the program, so words[2,CURRENT-1] are the words before the cursor.
// _describe splits each entry at its first unescaped colon, which is why colons in a name are
// escaped before the description is joined on. The closing test serves both ways of loading: run
// as an autoloaded file, the script is itself the function _@ID@ and must complete at once; when
// sourced, it only registers the function through compdef.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @PROGRAM@
# zsh completion for @PROGRAM@
#
# Load it with:  source <(@PROGRAM@ completion zsh)
# (after compinit), or save it as _@PROGRAM@ in a directory of $fpath.

_@ID@() {
    local cur=${words[CURRENT]}
    local line name directive=0
    local -a lines candidates

    lines=("${(@f)$(@PROGRAM@ @REQUEST@ "${(@)words[2,CURRENT-1]}" "$cur" 2>/dev/null)}")
    for line in "${lines[@]}"; do
        if [[ $line == :* ]]; then
            directive=${line#:}
            continue
        fi
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        name=${name//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            candidates+=("${name}:${line#*$'\t'}")
        else
            candidates+=("${name}")
        fi
    done

    if (( ${#candidates} )); then
        _describe -t @ID@-candidates '@PROGRAM@' candidates
        return
    fi
    if [[ $directive == 4 ]]; then
        return 1
    fi
    _files
}

if [[ ${funcstack[1]} == _@ID@ ]]; then
    _@ID@ "$@"
elif (( $+functions[compdef] )); then
    compdef _@ID@ @PROGRAM@
fi
)SCRIPT";

// The word list is cut at the cursor and loses its first entry, the program. "$cur" stays quoted
// because an empty variable would otherwise vanish from the call instead of being passed as an
// empty word. Lines are printed unchanged, as fish itself reads a tab as the start of the
// description. Registration first erases earlier completions of the program, so loading twice does
// not double them; -f turns file names off, hence the explicit path completion when nothing was
// found and the directive is 0.
constexpr std::string_view kFish = R"SCRIPT(# fish completion for @PROGRAM@
#
# Load it with:  @PROGRAM@ completion fish | source

function __@ID@_complete
    set -l words (commandline -opc)
    set -e words[1]
    set -l cur (commandline -ct)
    set -l directive 0
    set -l found 0
    for line in (@PROGRAM@ @REQUEST@ $words "$cur" 2>/dev/null)
        if string match -q -- ':*' $line
            set directive (string sub -s 2 -- $line)
            continue
        end
        test -z "$line"; and continue
        set found 1
        printf '%s\n' $line
    end
    if test $found -eq 0 -a "$directive" = 0
        __fish_complete_path "$cur"
    end
end

complete -c @PROGRAM@ -e
complete -c @PROGRAM@ -f -a '(__@ID@_complete)'
)SCRIPT";

// With "app list --z" the elements before the cursor are app, list and --z; dropping the program
// and the word being typed leaves list. The counts are checked first because a PowerShell range
// such as 0..-1 runs backwards and would pick elements instead of none. The tooltip of a
// CompletionResult may not be empty, so a candidate without description shows its own word.
// Returning '' under directive 4, rather than nothing, keeps the shell from offering file names.
constexpr std::string_view kPowerShell = R"SCRIPT(# powershell completion for @PROGRAM@
#
# Load it with:  @PROGRAM@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROGRAM@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $before = @()
    if ($words.Count -gt 1) { $before = @($words[1..($words.Count - 1)]) }
    # The word under the cursor is among the elements when it is not empty.
    if ($WordToComplete -ne '' -and $before.Count -gt 0) {
        if ($before.Count -eq 1) { $before = @() } else { $before = @($before[0..($before.Count - 2)]) }
    }

    $current = $WordToComplete
    # Windows PowerShell drops an empty argument to a native program.
    if ($current -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $current = '""' }

    $directive = 0
    $candidates = @()
    foreach ($line in @(& '@PROGRAM@' '@REQUEST@' @before $current 2>$null)) {
        if ($line.StartsWith(':')) { $directive = [int]$line.Substring(1); continue }
        if ($line -eq '') { continue }
        $parts = $line -split "`t", 2
        $description = if ($parts.Count -gt 1) { $parts[1] } else { $parts[0] }
        $candidates += [System.Management.Automation.CompletionResult]::new(
            $parts[0], $parts[0], 'ParameterValue', $description)
    }
    if ($candidates.Count -eq 0 -and $directive -eq 4) { return '' }
    $candidates
}
)SCRIPT";

// The help texts pass through fill() like the scripts, but @PROGRAM@ is the only placeholder in
// them.
constexpr std::string_view kBashHelp = R"HELP(Generate the autocompletion script for the bash shell.

The script completes the command names and flag names of @PROGRAM@, and the
values of a flag that takes only a few. It needs bash 4 or later and no other
package.

To load completions in your current shell session:

	source <(@PROGRAM@ completion bash)

To load completions for every new session, add that line to ~/.bashrc, or
save the script once:

	@PROGRAM@ completion bash > ~/.local/share/bash-completion/completions/@PROGRAM@

You will need to start a new shell for this setup to take effect.
)HELP";

// The underscore in the file name matters: compinit looks for files named that way in $fpath and
// reads the #compdef line at their top.
constexpr std::string_view kZshHelp = R"HELP(Generate the autocompletion script for the zsh shell.

If shell completion is not already enabled in your environment you will need
to enable it. You can execute the following once:

	echo "autoload -U compinit; compinit" >> ~/.zshrc

To load completions in your current shell session:

	source <(@PROGRAM@ completion zsh)

To load completions for every new session, save the script as _@PROGRAM@ in a
directory of $fpath, for example:

	@PROGRAM@ completion zsh > "${fpath[1]}/_@PROGRAM@"

You will need to start a new shell for this setup to take effect.
)HELP";

// Fish finds a completion file by the command's name, so the saved file must be called after the
// program.
constexpr std::string_view kFishHelp = R"HELP(Generate the autocompletion script for the fish shell.

To load completions in your current shell session:

	@PROGRAM@ completion fish | source

To load completions for every new session, save the script once:

	@PROGRAM@ completion fish > ~/.config/fish/completions/@PROGRAM@.fish

You will need to start a new shell for this setup to take effect.
)HELP";

// Out-String is needed because PowerShell receives a program's output line by line, while
// Invoke-Expression has to see the script as one text.
constexpr std::string_view kPowerShellHelp =
    R"HELP(Generate the autocompletion script for PowerShell.

To load completions in your current shell session:

	@PROGRAM@ completion powershell | Out-String | Invoke-Expression

To load completions for every new session, add the output of the above command
to your PowerShell profile ($PROFILE).
)HELP";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again and the loop ends. `from` must not be empty, as an empty text is found at every
// position.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Turns "my-app.exe" into "my_app_exe". A leading digit is kept; the scripts' function names put
// an underscore before the result. Different programs can share an identifier: "a-b" and "a.b"
// both give "a_b".
std::string identifierFor(const std::string& program) {
  std::string id = program;
  for (char& ch : id) {
    // The cast is required: isalnum is undefined for negative values, which a plain char can hold
    // for bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return id;
}

// The program's name goes in last, so nothing in it is taken for one of the other placeholders.
// For "my-app" without descriptions, "@PROGRAM@ @REQUEST@" becomes "my-app __completeNoDesc" and
// "__@ID@_complete" becomes "__my_app_complete".
std::string fill(std::string_view templ, const std::string& program, bool descriptions) {
  std::string text = replaceAll(std::string(templ), "@REQUEST@",
                                descriptions ? kCompletionRequest : kCompletionRequestNoDesc);
  const std::string id = identifierFor(program);
  text = replaceAll(std::move(text), "@ID@", id);
  return replaceAll(std::move(text), "@PROGRAM@", program);
}

}  // namespace

// The views point at literals and stay valid for the whole run. Without a default label, compilers
// can warn when a new shell is missing here.
std::string_view shellName(Shell shell) {
  switch (shell) {
    case Shell::kBash:
      return "bash";
    case Shell::kFish:
      return "fish";
    case Shell::kPowerShell:
      return "powershell";
    case Shell::kZsh:
      return "zsh";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

std::string completionScript(Shell shell, const std::string& program, bool descriptions) {
  switch (shell) {
    case Shell::kBash:
      return fill(kBash, program, descriptions);
    case Shell::kFish:
      return fill(kFish, program, descriptions);
    case Shell::kPowerShell:
      return fill(kPowerShell, program, descriptions);
    case Shell::kZsh:
      return fill(kZsh, program, descriptions);
  }
  return "";
}

// The `true` has no effect, since the help texts hold no @REQUEST@.
std::string completionLoadingHelp(Shell shell, const std::string& program) {
  switch (shell) {
    case Shell::kBash:
      return fill(kBashHelp, program, true);
    case Shell::kFish:
      return fill(kFishHelp, program, true);
    case Shell::kPowerShell:
      return fill(kPowerShellHelp, program, true);
    case Shell::kZsh:
      return fill(kZshHelp, program, true);
  }
  return "";
}

}  // namespace kestrel::platform::cli
