#include "core/docxutils/code_lines.hpp"

#include <cstring>

#include "base/regex.hpp"
#include "base/text.hpp"

namespace dorvane::docxutils {

namespace {

// Comment and annotation marks: code whatever language the comment is written in.
bool comment_or_annotation(std::string_view t) {
  const unsigned char c0 = t.empty() ? 0 : static_cast<unsigned char>(t[0]);
  const bool may = c0 == '/' || c0 == '*' || c0 == '@' || c0 == '#' || c0 == '_' || c0 == '-' || c0 == '<' ||
                   (c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z') || text::contains(t, "//");
  if (!may) return false;
  static const re::Regex mark(
      R"(^(/\*|\*/|//|@[A-Za-z]\w*|#(?!\d)|-- |<!--)|^[A-Za-z_]\w*(\.\w+)+\s*\(|;\s*//)");
  return mark.search(t).has_value();
}

// A mark that opens a string, a comment or a tag's text, where Chinese may stand in code.
bool may_hide_chinese(std::string_view t) {
  for (size_t k = 0; k < t.size(); ++k) {
    const char c = t[k];
    if (c == '"' || c == '\'' || c == '`' || c == '/' || c == '<' || c == '#' ||
        (c == '-' && k + 1 < t.size() && t[k + 1] == '-'))
      return true;
  }
  return false;
}

// The line with what a reader may write in any language taken out: string literals, comments,
// and the text between markup tags. What is left of a line of code holds no Chinese.
std::string code_skeleton(std::string_view t) {
  static const re::Regex literal(
      R"("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|`[^`]*`|/\*.*?\*/|//.*$|<!--.*?-->|(?<=[\s)\]'":;\w])#.*$|(?<=\s)--\s.*$)");
  std::string s = text::strip(literal.sub("\"\"", t));
  // A line that continues a tag (「>重置</el-button」) holds tag text as a line that opens one does.
  static const re::Regex continues_tag(R"(^/?>[^<>]*</?[A-Za-z])");
  if (!s.empty() && (s[0] == '<' || continues_tag.match(s))) {
    static const re::Regex between_tags(R"(>[^<>]*(?=<|$))");
    s = between_tags.sub(">", s);
  }
  return s;
}

// A whole line that only code makes: a tag or a run of attributes, a call, a statement of SQL, a
// shell command, a Python block's head, a configuration key.
bool code_statement(const std::string& s) {
  static const re::Regex markup(R"(^</?[A-Za-z][A-Za-z0-9_.:\-]*(?=[\s/>]|$)|^/?>$|^/?>\s*</?[A-Za-z])");
  if (markup.match(s)) return true;
  // Attributes of a tag continued on their own line (「v-model="searchModel.noticeTitle"」,
  // 「:total="searchModel.total"」): at least one with a quoted value, or a bound one.
  static const re::Regex attrs(
      R"(([:@#]?[A-Za-z_][\w.:\-]*(=(""|[^\s"'<>]+))?\s+)*[:@#]?[A-Za-z_][\w.:\-]*(=(""|[^\s"'<>]+))?\s*/?>?)");
  static const re::Regex quoted_or_bound(R"([\w\-]=""|^[:@])");
  if (attrs.fullmatch(s) && quoted_or_bound.search(s)) return true;
  static const re::Regex call(R"(^[A-Za-z_][\w.]*\s*\(.*\)\s*[;{]?$)");
  if (call.match(s)) return true;
  // An assignment of a string, a list, a member, a call or a number: no sentence starts so.
  static const re::Regex assignment(
      R"(^[A-Za-z_][\w.]*(\[[^\]]*\])?\s*[-+*/%]?=\s*(""|\[|\{|[A-Za-z_]\w*\.\w|[A-Za-z_][\w.]*\s*\(|-?\d+(\.\d+)?[;,]?$))");
  if (assignment.match(s)) return true;
  static const re::Regex sql(
      R"(^(SELECT|INSERT\s+INTO|UPDATE|DELETE\s+FROM|CREATE\s+(TABLE|DATABASE|INDEX|VIEW|UNIQUE)|ALTER\s+TABLE|DROP\s+(TABLE|DATABASE|INDEX)|FROM|WHERE|ORDER\s+BY|GROUP\s+BY|(LEFT|RIGHT|INNER|OUTER)\s+JOIN|VALUES|PRIMARY\s+KEY|FOREIGN\s+KEY|UNIQUE\s+KEY|CONSTRAINT)\s)"
      R"(|^`?[A-Za-z_]\w*`?\s+(INT|INTEGER|BIGINT|TINYINT|SMALLINT|VARCHAR|CHAR|TEXT|LONGTEXT|DATETIME|DATE|TIMESTAMP|DECIMAL|DOUBLE|FLOAT|BOOLEAN|BLOB)\b)"
      R"(|^`?[A-Za-z_]\w*`?\s+(int|bigint|tinyint|smallint|varchar|char|decimal)\s*\(\d)");
  if (sql.search(s)) return true;
  static const re::Regex shell(
      R"(^\$\s+\S|^(sudo|npm|npx|yarn|pnpm|pip3?|conda|git|cd|ls|mkdir|rm|cp|mv|chmod|chown|docker|docker-compose|kubectl|mvn|gradle|javac|python3?|node|vue|apt|apt-get|yum|brew|curl|wget|export|echo|source|systemctl|service|tar|unzip|ssh|scp)\s+\S)");
  if (shell.search(s)) return true;
  static const re::Regex python(
      R"(^((async\s+)?def|class)\s+[A-Za-z_]\w*.*:$|^(if|elif|for|while|with|except)\b.*:$|^(else|try|finally|except):$|^from\s+[\w.]+\s+import\s)");
  if (python.search(s)) return true;
  // Configuration: a dotted key or a key without blanks set to a value, a YAML key (lowercase, a
  // single value at most), an INI section, a JSON member, a bracket alone.
  static const re::Regex config(
      R"(^[A-Za-z_][\w\-]*(\.[\w\-]+)+\s*[=:]\s*\S*$|^[A-Za-z_][\w.\-]*=\S+$|^(-\s+)?[a-z_][\w\-]*:(\s+\S+)?$|^\[[a-z_][\w.\-]*\]$|^""\s*:|^[\[\]{}()](\s*[,;])?$)");
  return config.search(s).has_value();
}

// A sentence of prose: words and a closing full stop, question or exclamation mark.
bool sentence_shaped(const std::string& s) {
  static const re::Regex sentence(R"(^[A-Za-z][A-Za-z'\-]*(\s+\S+){2,}[.?!]$)");
  return sentence.match(s).has_value();
}

// A sentence whatever marks it holds (「The results show that x = 5 and f(x) is monotone.」): a
// capitalised word, at least four more, an end stop, and two tokens in three plain words.
bool reads_as_sentence(const std::string& s) {
  static const re::Regex shape(R"(^[A-Z][a-z]+('[a-z]+)?,?(\s+\S+){4,}[.?!]$)");
  if (!shape.match(s)) return false;
  static const re::Regex word(R"([A-Za-z]+('[a-z]+)?[,;:]?[.?!]?)");
  size_t tokens = 0, words = 0;
  for (const std::string& tok : text::split_ws(s)) {
    ++tokens;
    if (word.fullmatch(tok)) ++words;
  }
  return words * 3 >= tokens * 2;
}

}  // namespace

bool reads_as_code(std::string_view text, const std::function<bool()>& indented) {
  const std::string_view t = text::strip_view(text);
  if (t.empty()) return false;
  if (comment_or_annotation(t)) return true;
  // Chinese outside strings, comments and tag text is prose: most paragraphs stop here.
  if (text::has_cjk_ideograph(t) && !may_hide_chinese(t)) return false;
  const std::string s = code_skeleton(t);
  if (text::has_cjk_ideograph(s)) return false;
  // A sentence without a sign of code (most English lines) needs none of the tests below.
  if (s.find_first_of("{}()=;<>[]:/\\`@#$|&*+%") == std::string::npos && sentence_shaped(s)) return false;
  if (code_statement(s)) return true;
  static const re::Regex words(
      R"(^(\*\s|(public|private|protected|static|import|package|return|class|def|void|int|if|for|while)\b|[{}])|[;{]$)");
  if (words.search(s)) return true;
  // A call or an operator in a sentence is notation; only lines that read as neither keep the
  // guard below.
  if (reads_as_sentence(s)) return false;
  // Two marks of code among a call, an operator, braces or a closing semicolon, a keyword glued to
  // the next word where copying lost the blank (「returndecide(a,」), a command-line option, and
  // the indent kept on a line that is no sentence.
  static const re::Regex marks[] = {
      re::Regex(R"([A-Za-z_]\w*\()"),
      re::Regex(R"(==|!=|&&|\|\||->|\+\+|\+=|-=|<=|>=|=>|::|\w\s*=\s*[\w"'(\[{])"),
      re::Regex(R"([{}]|;\s*$)"),
      re::Regex(
          R"(^(return|public|private|protected|static|final|void|if|else|for|while|switch|case|new|import|package|class|try|catch|throw|int|String|boolean|def|var|let|const|function|lambda|print|self\.|global|nonlocal|raise|pass|break|continue|yield|del|assert)(\b|[A-Za-z_(]))"),
      re::Regex(R"((^|\s)--?[A-Za-z][\w\-]*(\s|=|$))"),
  };
  int found = 0;
  for (const re::Regex& m : marks) found += m.search(s) ? 1 : 0;
  if (found < 2 && indented && !sentence_shaped(s) && indented()) {
    // An indented line of one lowercase word or name is a listing's continuation (「clearable」).
    static const re::Regex lone(R"([:@]?[a-z][\w.:\-]*,?)");
    if (lone.fullmatch(s)) return true;
    ++found;
  }
  return found >= 2;
}

bool starts_indented(pugi::xml_node p) {
  // The blanks may be split over runs: they are counted up to the first other character.
  int blanks = 0;
  bool indented = false;
  xml::scan_elements(p, [&](pugi::xml_node n) {
    const char* name = n.name();
    if (std::strcmp(name, "w:tab") == 0 && std::strcmp(n.parent().name(), "w:r") == 0) {
      indented = true;
      return xml::Visit::stop;
    }
    if (std::strcmp(name, "w:t") != 0) return xml::Visit::descend;
    for (char c : xml::node_text(n)) {
      if (c == ' ') {
        ++blanks;
        continue;
      }
      indented = c == '\t' || blanks >= 2;
      return xml::Visit::stop;
    }
    return xml::Visit::skip;
  });
  return indented;
}

}  // namespace dorvane::docxutils
