/*
 * Exports the product list to a workbook and updates the tax columns of TB_PRODUTO from a workbook
 * of the same layout. Both directions share TITULOS, CAMPOS and the column constants, so a column
 * has one position for writing, for checking the header and for building the UPDATE. On the way
 * in, doLer picks a reader by the first bytes of the file, and both readers deliver the same
 * TPlanilha, with numbers as double. doImportar then validates the whole sheet into a list of
 * pending updates and only afterwards opens the transaction. Problems leave as exceptions whose
 * text is meant for the user.
 */
#include "registers/Planilha.Produto.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>
#include <cmath>
#include <freexl.h>
#include <xlsxwriter.h>
#include <zip.h>

// The position in this list is the column in the sheet. doImportar compares the captions of the
// columns it reads with these, so changing one makes sheets exported earlier fail the header
// check.
const QStringList TPlanilhaProduto::TITULOS = {
    QStringLiteral("Editar"),     QStringLiteral("Excluir"),      QStringLiteral("Duplicar"),
    QStringLiteral("ID Produto"), QStringLiteral("Cód. Interno"), QStringLiteral("Descrição"),
    QStringLiteral("UND"),        QStringLiteral("NCM"),          QStringLiteral("CFOP Venda"),
    QStringLiteral("CST/CSOSN"),  QStringLiteral("PIS"),          QStringLiteral("COFINS"),
    QStringLiteral("CST"),        QStringLiteral("CClassTrib"),   QStringLiteral("% IBS Mun."),
    QStringLiteral("% IBS UF"),   QStringLiteral("% CBS"),        QStringLiteral("% Red. IBS"),
    QStringLiteral("% Red. CBS"), QStringLiteral("% Difer. IBS"), QStringLiteral("% Difer. CBS")};

// Runs parallel to TITULOS and must keep the same length and order. The REF_ names also go into
// the text of the UPDATE, so they must be real columns of TB_PRODUTO.
const QStringList TPlanilhaProduto::CAMPOS = {
    QString(),         QString(),      QString(),     "ID_PRODUTO",        "CODIGO",
    "DESCRICAO",       "UND",          "NCM",         "VENDA_CFOP_DENTRO", "CST",
    "ID_CSTPIS",       "ID_CSTCOFINS", "REF_CST",     "REF_CCLASSTRIB",    "REF_ALIQ_IBS_MUN",
    "REF_ALIQ_IBS_UF", "REF_ALIQ_CBS", "REF_RED_IBS", "REF_RED_CBS",       "REF_DIF_IBS",
    "REF_DIF_CBS"};

namespace {
// Indexes into TITULOS and CAMPOS. Moving a column in those lists means changing these too; from
// COL_PRIMEIRA_TAXA to the end every column is treated as a percentage.
constexpr int COL_ID = 3;             // D
constexpr int COL_CST = 12;           // M
constexpr int COL_CCLASS = 13;        // N
constexpr int COL_PRIMEIRA_TAXA = 14; // O
constexpr int QTDE_COLUNAS = 21;

// Base 26 without a zero digit, hence the n - 1 in each step. Column 12 gives n = 13 and "M";
// column 26 gives n = 27, first "A" with n = 1 left, then another "A", so "AA".
QString LetraColuna(int aColuna) {
  QString s;
  int n = aColuna + 1;
  while (n > 0) {
    const int r = (n - 1) % 26;
    s.prepend(QChar('A' + r));
    n = (n - 1) / 26;
  }
  return s;
}

// What a workbook may claim before the reader allocates for it: the limits of the format
// itself (Excel: 1,048,576 rows, 16,384 columns up to XFD), a cap on the uncompressed size of
// a zip part, and a cap on the cells held in memory (rows x the width of each row).
constexpr int kMaxLinhas = 1048576;
constexpr int kMaxColunas = 16384;
constexpr zip_uint64_t kMaxEntrada = 64ull * 1024 * 1024;
constexpr qint64 kMaxCelulas = 4000000;

[[noreturn]] void Recusa(const QString &aMotivo) {
  throw EVelarix(QStringLiteral("Planilha recusada: ") + aMotivo);
}

// Called before memory is allocated, so an oversized sheet ends in a message rather than in a huge
// allocation. Exactly kMaxCelulas cells are still accepted.
void doConfereCelulas(qint64 aCelulas) {
  if (aCelulas > kMaxCelulas)
    Recusa(QStringLiteral("mais de %1 células a ler (linhas x colunas usadas); divida a "
                          "planilha em partes menores.")
               .arg(kMaxCelulas));
}

// 0-based column of a cell reference ("A1", "xfd7"); -1 when it names no column of the format.
int IndiceColuna(const QString &aRef) {
  int n = 0;
  int letras = 0;
  for (const QChar c : aRef) {
    const QChar m = c.toUpper();
    if (m < QLatin1Char('A') || m > QLatin1Char('Z')) break;
    if (++letras > 3) return -1; // beyond "XFD" whatever the letters
    n = n * 26 + (m.unicode() - 'A' + 1);
  }
  return n >= 1 && n <= kMaxColunas ? n - 1 : -1;
}

// Takes 0-based positions and shows them as the spreadsheet program does: row 1, column 12 reads
// "Linha 2, coluna M (CST)". The three texts go in through one arg call, so a percent sign in a
// caption or in a cell's text is not taken for a placeholder.
[[noreturn]] void Falha(int aLinha, int aColuna, const QString &aTexto) {
  throw EVelarix(QStringLiteral("Linha %1, coluna %2 (%3): %4")
                     .arg(aLinha + 1)
                     .arg(LetraColuna(aColuna), TPlanilhaProduto::TITULOS.value(aColuna), aTexto));
}

QString TextoCelula(const QVariant &v) {
  if (!v.isValid() || v.isNull()) return QString();
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    if (std::floor(d) == d && std::fabs(d) < 1e15) return QString::number(qlonglong(d));
    return QString::number(d, 'g', 15);
  }
  return v.toString().trimmed();
}

// Returns the whole part unpacked. An absent optional part gives an empty array, which the XML
// loops treat as having no elements; an absent required one raises.
QByteArray LerEntradaZip(zip_t *z, const char *aNome, bool aObrigatoria) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(z, aNome, 0, &st) != 0) {
    if (aObrigatoria)
      throw EVelarix(QStringLiteral("Planilha .xlsx sem a parte %1.").arg(QLatin1String(aNome)));
    return {};
  }
  // The declared size is checked before the buffer is allocated from it. A part that declares no
  // size is refused as well.
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrada)
    Recusa(QStringLiteral("a parte %1 declara %2 bytes descompactados, além do limite de %3 MB.")
               .arg(QLatin1String(aNome))
               .arg(quint64(st.size))
               .arg(kMaxEntrada / (1024 * 1024)));
  zip_file_t *f = zip_fopen(z, aNome, 0);
  if (!f)
    throw EVelarix(QStringLiteral("Não foi possível ler a parte %1.").arg(QLatin1String(aNome)));
  QByteArray dados(qsizetype(st.size), Qt::Uninitialized);
  const zip_int64_t lidos = zip_fread(f, dados.data(), st.size);
  zip_fclose(f);
  // The buffer starts uninitialized, so a short read must raise; otherwise the XML reader would
  // receive leftover memory.
  if (lidos < 0 || zip_uint64_t(lidos) != st.size)
    throw EVelarix(QStringLiteral("Não foi possível ler a parte %1.").arg(QLatin1String(aNome)));
  return dados;
}
} // namespace

// Rows may have different lengths, so a position outside the sheet or past the end of its row
// gives an invalid QVariant, the same as an empty cell.
QVariant TPlanilha::Celula(int aLinha, int aColuna) const {
  if (aLinha < 0 || aLinha >= Linhas.size()) return {};
  const auto &l = Linhas[aLinha];
  return aColuna >= 0 && aColuna < l.size() ? l[aColuna] : QVariant();
}

// Each row is scanned from its right end and only down to the width already found, so shorter rows
// cost almost nothing. Cells with only blanks do not count, which keeps trailing formatted columns
// from widening the sheet.
int TPlanilha::QtdeColunas() const {
  int n = 0;
  for (const auto &l : Linhas)
    for (int c = int(l.size()) - 1; c >= n; --c)
      if (l[c].isValid() && !TextoCelula(l[c]).isEmpty()) {
        n = c + 1;
        break;
      }
  return n;
}

// Fills every row to the declared width. The handle is closed on each way out, and the texts are
// copied into QString before that.
TPlanilha TPlanilhaProduto::doLerXls(const QString &aArquivo) {
  const void *h = nullptr;
  const QByteArray caminho = QFile::encodeName(aArquivo);
  if (freexl_open(caminho.constData(), &h) != FREEXL_OK) {
    // A failed open may still have produced a handle, which has to be closed too.
    if (h) freexl_close(h);
    throw EVelarix(QStringLiteral("Não foi possível abrir a planilha: ") + aArquivo);
  }
  TPlanilha p;
  try {
    unsigned int folhas = 0;
    // The sheet must be selected before its dimensions and cells can be read.
    if (freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &folhas) != FREEXL_OK || folhas == 0 ||
        freexl_select_active_worksheet(h, 0) != FREEXL_OK)
      throw EVelarix(QStringLiteral("A planilha não tem folhas: ") + aArquivo);
    unsigned int linhas = 0;
    unsigned short colunas = 0;
    if (freexl_worksheet_dimensions(h, &linhas, &colunas) != FREEXL_OK)
      throw EVelarix(QStringLiteral("Não foi possível ler a planilha: ") + aArquivo);
    if (linhas > unsigned(kMaxLinhas))
      Recusa(QStringLiteral("%1 linhas, além do limite de %2.").arg(linhas).arg(kMaxLinhas));
    // The product is taken in 64 bits, since rows times columns as declared by the file could
    // overflow 32 bits and slip under the limit.
    doConfereCelulas(qint64(linhas) * colunas);
    p.Linhas.resize(int(linhas));
    for (unsigned int r = 0; r < linhas; ++r) {
      auto &linha = p.Linhas[int(r)];
      linha.resize(colunas);
      for (unsigned short c = 0; c < colunas; ++c) {
        FreeXL_CellValue v;
        // A cell that cannot be read stays invalid and counts as empty.
        if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) continue;
        switch (v.type) {
        case FREEXL_CELL_INT:
          // Integers are widened to double so that doImportar has a single numeric type to test
          // for.
          linha[c] = double(v.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          linha[c] = v.value.double_value;
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          linha[c] = QString::fromUtf8(v.value.text_value);
          break;
        default:
          break;
        }
      }
    }
  } catch (...) {
    freexl_close(h);
    throw;
  }
  freexl_close(h);
  return p;
}

// Walks the package in four steps: the first sheet's relation id, the part that id points to, the
// shared texts, then the cells. The texts must be loaded before the cells, because a text cell
// holds only an index into them.
TPlanilha TPlanilhaProduto::doLerXlsx(const QString &aArquivo) {
  int erro = 0;
  zip_t *z = zip_open(QFile::encodeName(aArquivo).constData(), ZIP_RDONLY, &erro);
  if (!z) throw EVelarix(QStringLiteral("Não foi possível abrir a planilha: ") + aArquivo);
  TPlanilha p;
  try {
    // The first sheet of the workbook and the part that holds it.
    QString idFolha;
    {
      // Stops at the first sheet element. The attribute is compared by its local name, so "r:id"
      // matches whatever its prefix, while "sheetId" does not.
      QXmlStreamReader x(LerEntradaZip(z, "xl/workbook.xml", true));
      while (!x.atEnd() && idFolha.isEmpty())
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("sheet"))
          for (const auto &a : x.attributes())
            if (a.name() == QLatin1String("id")) idFolha = a.value().toString();
    }
    // Used when the relations part is absent or has no entry for the id.
    QString parte = QStringLiteral("xl/worksheets/sheet1.xml");
    {
      QXmlStreamReader x(LerEntradaZip(z, "xl/_rels/workbook.xml.rels", false));
      while (!x.atEnd())
        if (x.readNext() == QXmlStreamReader::StartElement &&
            x.name() == QLatin1String("Relationship") && x.attributes().value("Id") == idFolha) {
          const QString alvo = x.attributes().value("Target").toString();
          // Zip entry names have no leading slash. "/xl/worksheets/sheet2.xml" loses it, and the
          // relative "worksheets/sheet2.xml" gets "xl/" in front; both name the same part.
          parte = alvo.startsWith('/') ? alvo.mid(1) : QStringLiteral("xl/") + alvo;
        }
    }
    QStringList textos;
    {
      QXmlStreamReader x(LerEntradaZip(z, "xl/sharedStrings.xml", false));
      QString atual;
      bool dentro = false;
      while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement && x.name() == QLatin1String("si")) {
          atual.clear();
          dentro = true;
        } else if (t == QXmlStreamReader::StartElement && dentro &&
                   x.name() == QLatin1String("t")) {
          // A text with mixed formatting is split into several t elements, so the pieces are
          // joined until the si ends.
          atual += x.readElementText();
        } else if (t == QXmlStreamReader::StartElement && x.name() == QLatin1String("rPh")) {
          x.skipCurrentElement(); // phonetic hints are not part of the text
        } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("si")) {
          // Appended even when empty, because cells refer to these texts by position and a skipped
          // one would shift all that follow.
          textos << atual;
          dentro = false;
        }
      }
    }
    QXmlStreamReader x(LerEntradaZip(z, parte.toUtf8().constData(), true));
    // Current position, -1 before the first row or cell. The row and c elements set it and the
    // value elements use it.
    int linha = -1, coluna = -1;
    QString tipo;
    qint64 celulas = 0;
    while (!x.atEnd()) {
      const auto t = x.readNext();
      if (t != QXmlStreamReader::StartElement) continue;
      if (x.name() == QLatin1String("row")) {
        const QStringView r = x.attributes().value("r");
        bool ok = false;
        const qlonglong numero = r.toLongLong(&ok);
        if (!r.isEmpty() && (!ok || numero < 1))
          Recusa(QStringLiteral("número de linha inválido \"%1\".").arg(r.left(20)));
        // A row without a number follows the previous one: the first becomes index 0. With r="5"
        // the index is 4, and the rows jumped over stay empty.
        const qlonglong proxima = ok ? numero - 1 : qlonglong(linha) + 1;
        if (proxima >= kMaxLinhas)
          Recusa(QStringLiteral("linha %1, além do limite de %2 linhas.")
                     .arg(proxima + 1)
                     .arg(kMaxLinhas));
        linha = int(proxima);
        coluna = -1;
      } else if (x.name() == QLatin1String("c")) {
        const QString ref = x.attributes().value("r").toString();
        // A cell without a reference sits right after the previous one. A reference that names no
        // valid column gives -1 and is refused below.
        coluna = ref.isEmpty() ? coluna + 1 : IndiceColuna(ref);
        if (coluna < 0 || coluna >= kMaxColunas)
          Recusa(QStringLiteral("referência de célula \"%1\" fora das %2 colunas (A a XFD).")
                     .arg(ref.left(20))
                     .arg(kMaxColunas));
        tipo = x.attributes().value("t").toString();
      } else if ((x.name() == QLatin1String("v") || x.name() == QLatin1String("t")) && linha >= 0 &&
                 coluna >= 0) {
        // For a formula cell this is the stored result, since the f element is not read.
        const QString texto = x.readElementText(QXmlStreamReader::IncludeChildElements);
        QVariant valor;
        if (tipo == QLatin1String("s"))
          valor = textos.value(texto.toInt());
        else if (tipo == QLatin1String("inlineStr") || tipo == QLatin1String("str"))
          valor = texto;
        else if (tipo == QLatin1String("b"))
          valor = texto;
        else if (tipo == QLatin1String("e"))
          valor = texto;
        else {
          // A cell with no special type is a number; if it does not parse, the raw text is kept so
          // that the later checks can show it.
          bool ok = false;
          const double d = texto.toDouble(&ok);
          valor = ok ? QVariant(d) : QVariant(texto);
        }
        // Rows grow only when a value arrives, so trailing rows without values are not held, while
        // gaps in between become empty rows and the index still matches the sheet's row number.
        if (p.Linhas.size() <= linha) p.Linhas.resize(linha + 1);
        auto &l = p.Linhas[linha];
        if (l.size() <= coluna) {
          // Only the growth is added: a row of 5 cells that receives column 7 becomes 8 wide and
          // adds 3. The check comes before the resize.
          celulas += coluna + 1 - l.size();
          doConfereCelulas(celulas);
          l.resize(coluna + 1);
        }
        l[coluna] = valor;
      }
    }
    // The loop also ends on malformed XML, so without this test a damaged sheet would pass as a
    // shorter one.
    if (x.hasError()) throw EVelarix(QStringLiteral("Planilha .xlsx inválida: ") + x.errorString());
  } catch (...) {
    zip_discard(z);
    throw;
  }
  // The archive is only read, so it is closed without writing anything back.
  zip_discard(z);
  return p;
}

TPlanilha TPlanilhaProduto::doLer(const QString &aArquivo) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Arquivo não encontrado: ") + aArquivo);
  // Eight bytes are enough for both signatures: "PK" opens a zip archive and the longer one an
  // OLE2 file.
  const QByteArray inicio = f.read(8);
  f.close();
  if (inicio.startsWith("PK")) return doLerXlsx(aArquivo);
  if (inicio.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"))) return doLerXls(aArquivo);
  throw EVelarix(QStringLiteral("Formato de planilha não reconhecido (use .xls ou .xlsx): ") +
                 aArquivo);
}

// The workbook is built in memory and reaches the disk at workbook_close. Null values leave blank
// cells, and so do the button columns, which carry only a caption.
void TPlanilhaProduto::doExportar(const QString &aArquivo, TTabelaMemoria *aTabela) {
  const QByteArray caminho = QFile::encodeName(aArquivo);
  lxw_workbook *wb = workbook_new(caminho.constData());
  if (!wb) throw EVelarix(QStringLiteral("Não foi possível criar a planilha: ") + aArquivo);
  lxw_worksheet *ws = workbook_add_worksheet(wb, "PRODUTOS");
  lxw_format *negrito = workbook_add_format(wb);
  format_set_bold(negrito);
  lxw_format *codigo = workbook_add_format(wb);
  format_set_num_format(codigo, "000000");
  lxw_format *taxa = workbook_add_format(wb);
  format_set_num_format(taxa, "0.00");
  for (int c = 0; c < QTDE_COLUNAS; ++c)
    worksheet_write_string(ws, 0, lxw_col_t(c), TITULOS[c].toUtf8().constData(), negrito);
  worksheet_set_column(ws, 5, 5, 50, nullptr);
  // Remembered so that the list can be put back on the same record after the rows are read.
  const int atual = aTabela->RecNo();
  int r = 1;
  for (int i = 0; i < aTabela->RecordCount(); ++i, ++r) {
    for (int c = 0; c < QTDE_COLUNAS; ++c) {
      if (CAMPOS[c].isEmpty()) continue;
      const TCampo *campo = aTabela->FindField(CAMPOS[c]);
      if (!campo) continue;
      const QVariant v = aTabela->ValorLinha(i, campo->Indice());
      if (!v.isValid() || v.isNull()) continue;
      // The id and the percentages are written as numbers, id 42 showing as 000042. The remaining
      // columns are written as text, so a code such as "000" keeps its zeros when the sheet comes
      // back.
      if (c == COL_ID || c >= COL_PRIMEIRA_TAXA)
        worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.toDouble(),
                               c == COL_ID ? codigo : taxa);
      else
        worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), v.toString().toUtf8().constData(),
                               nullptr);
    }
  }
  if (atual >= 0) aTabela->doPosiciona(atual);
  // This writes the file, so a full disk or a locked target shows up here.
  const lxw_error e = workbook_close(wb);
  if (e != LXW_NO_ERROR)
    throw EVelarix(QStringLiteral("Não foi possível gravar a planilha %1: %2")
                       .arg(aArquivo, QString::fromUtf8(lxw_strerror(e))));
}

// Stops at the first problem, with nothing written, because the UPDATEs start only after the last
// row has been checked. An empty cell means "leave the column as it is", so it cannot be used to
// clear a value.
int TPlanilhaProduto::doImportar(const QString &aArquivo,
                                 const std::function<void(const QString &)> &aEtapa) {
  if (aEtapa) aEtapa(QStringLiteral("Carregano Planilha ..."));
  const TPlanilha p = doLer(aArquivo);
  if (p.Linhas.isEmpty()) throw EVelarix(QStringLiteral("A planilha está vazia: ") + aArquivo);

  // Header: the columns the update reads must be where the exported layout puts them.
  const int colunas = p.QtdeColunas();
  QList<int> lidas = {COL_ID};
  for (int c = COL_CST; c < QTDE_COLUNAS; ++c)
    lidas << c;
  for (const int c : lidas) {
    if (c >= colunas) Falha(0, c, QStringLiteral("coluna ausente"));
    const QString titulo = TextoCelula(p.Celula(0, c));
    if (titulo.compare(TITULOS[c], Qt::CaseInsensitive) != 0)
      Falha(
          0, c,
          QStringLiteral("cabeçalho \"%1\" diferente do esperado \"%2\"").arg(titulo, TITULOS[c]));
  }

  // What the checks compare with.
  QSet<qlonglong> ids;
  QSet<QString> csts, pares;
  {
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql("SELECT ID_PRODUTO FROM TB_PRODUTO")
        ->OpenSQL(&t);
    for (t.First(); !t.Eof(); t.Next())
      ids.insert(t.Campo(0)->AsLargeInt());
    TTabelaMemoria r;
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql("SELECT CST, CCLASSTRIB FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE IND_NFE = 1")
        ->OpenSQL(&r);
    for (r.First(); !r.Eof(); r.Next()) {
      csts.insert(r.Campo(0)->AsString().trimmed());
      pares.insert(r.Campo(0)->AsString().trimmed() + "|" + r.Campo(1)->AsString().trimmed());
    }
  }

  // Colunas and Valores run in parallel: the value at a position belongs to the column at the same
  // position.
  struct TAtualizacao {
    qlonglong Id;
    QStringList Colunas;
    QVariantList Valores;
  };
  QList<TAtualizacao> atualizacoes;
  const int total = int(p.Linhas.size());
  // Starts after the header. The progress text uses n + 1, so it shows the row number seen in the
  // spreadsheet.
  for (int n = 1; n < total; ++n) {
    if (aEtapa) aEtapa(QStringLiteral("Processando linha %1 de %2 ...").arg(n + 1).arg(total));
    bool vazia = true;
    // Judged only by the columns that are read, so a row with just a description is skipped, while
    // one with a rate but no id fails below.
    for (const int c : lidas)
      if (!TextoCelula(p.Celula(n, c)).isEmpty()) vazia = false;
    if (vazia) continue;

    const QVariant celulaId = p.Celula(n, COL_ID);
    const QString textoId = TextoCelula(celulaId);
    bool ok = false;
    // A numeric 42 and the text "000042" both give 42; 42.5 is refused.
    const qlonglong id = textoId.toLongLong(&ok);
    if (!ok) Falha(n, COL_ID, QStringLiteral("\"%1\" não é um número inteiro").arg(textoId));
    if (!ids.contains(id)) Falha(n, COL_ID, QStringLiteral("produto %1 não encontrado").arg(id));

    TAtualizacao a{id, {}, {}};
    // Returns the code at its full width, or empty for a blank cell. A numeric 1 with 6 digits
    // becomes "000001"; the text "1" is not padded and fails, since only numbers lose zeros by
    // being typed.
    const auto codigo = [&](int c, int aDigitos) {
      const QVariant v = p.Celula(n, c);
      QString t = TextoCelula(v);
      if (t.isEmpty()) return t;
      // A code typed as a number lost its leading zeros.
      if (v.typeId() == QMetaType::Double && t.size() < aDigitos)
        t = t.rightJustified(aDigitos, '0');
      static const QRegularExpression so(QStringLiteral("^[0-9]+$"));
      if (t.size() != aDigitos || !so.match(t).hasMatch())
        Falha(n, c, QStringLiteral("\"%1\" deve ter %2 dígitos").arg(t).arg(aDigitos));
      return t;
    };
    const QString cst = codigo(COL_CST, 3);
    const QString cclass = codigo(COL_CCLASS, 6);
    if (!cst.isEmpty() && !csts.contains(cst))
      Falha(n, COL_CST,
            QStringLiteral("CST \"%1\" não existe na tabela CST x CClassTrib").arg(cst));
    if (!cclass.isEmpty()) {
      if (cst.isEmpty()) Falha(n, COL_CST, QStringLiteral("Informe primeiro o CST."));
      // The first three digits of the classification must repeat the CST: "000001" goes with
      // "000". This is tested before the pair lookup to give a more precise message.
      if (cclass.left(3) != cst)
        Falha(n, COL_CCLASS,
              QStringLiteral("CST \"%1\" incompatível com CClasstrib \"%2\".").arg(cst, cclass));
      if (!pares.contains(cst + "|" + cclass))
        Falha(
            n, COL_CCLASS,
            QStringLiteral("CClasstrib \"%1\" não existe na tabela CST x CClassTrib").arg(cclass));
    }
    // The comma keeps both appends under the same if; splitting them would break the match between
    // columns and values.
    if (!cst.isEmpty()) a.Colunas << "REF_CST", a.Valores << cst;
    if (!cclass.isEmpty()) a.Colunas << "REF_CCLASSTRIB", a.Valores << cclass;
    for (int c = COL_PRIMEIRA_TAXA; c < QTDE_COLUNAS; ++c) {
      const QVariant v = p.Celula(n, c);
      const QString t = TextoCelula(v);
      if (t.isEmpty()) continue;
      double valor = 0;
      if (v.typeId() == QMetaType::Double) {
        valor = v.toDouble();
      } else {
        bool okTaxa = false;
        // Accepts a decimal comma in text cells: "12,5" becomes 12.5. With a thousands point,
        // "1.234,5" becomes "1.234.5" and is refused.
        valor = QString(t).replace(',', '.').toDouble(&okTaxa);
        if (!okTaxa) Falha(n, c, QStringLiteral("\"%1\" não é um número").arg(t));
      }
      // Both ends are valid: 0 and 100 are accepted.
      if (valor < 0 || valor > 100)
        Falha(n, c, QStringLiteral("%1 fora da faixa de 0 a 100").arg(t));
      a.Colunas << CAMPOS[c];
      a.Valores << valor;
    }
    // A row with a valid id and no filled reform cell produces no UPDATE, which would otherwise
    // have an empty SET.
    if (!a.Colunas.isEmpty()) atualizacoes << a;
  }

  // Everything checked: write in one go.
  const iConexaoPtr conexao = dmDados()->fConexao;
  // An exception in the block below skips doConfirma, so the updates are not confirmed.
  TGuardaTransacao transacao(conexao);
  int atualizados = 0;
  {
    // The inner block destroys the query before the transaction is confirmed.
    QSqlQuery q(conexao->RetornaConexao());
    for (const TAtualizacao &a : atualizacoes) {
      QStringList sets;
      for (const QString &c : a.Colunas)
        sets << c + " = ?";
      // Prepared for each row because the set of columns varies. With the CST and the CBS rate
      // filled it reads "SET REF_CST = ?, REF_ALIQ_CBS = ? WHERE ID_PRODUTO = ?".
      if (!q.prepare("UPDATE TB_PRODUTO SET " + sets.join(", ") + " WHERE ID_PRODUTO = ?"))
        throw EVelarix(q.lastError().text().trimmed());
      int i = 0;
      for (const QVariant &v : a.Valores)
        q.bindValue(i++, v);
      // i has moved past the SET values, so the id takes the last placeholder: index 2 when two
      // columns are set.
      q.bindValue(i, a.Id);
      if (!q.exec())
        throw EVelarix(
            QStringLiteral("Produto %1: %2").arg(a.Id).arg(q.lastError().text().trimmed()));
      // Counts statements that touched a row, so a product listed on two rows counts twice, with
      // the later row prevailing.
      atualizados += q.numRowsAffected() > 0 ? 1 : 0;
    }
  }
  transacao.doConfirma();
  if (aEtapa) aEtapa(QStringLiteral("Atualização Finalizada..."));
  return atualizados;
}
