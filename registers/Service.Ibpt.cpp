#include "registers/Service.Ibpt.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Http.h"
#include "core/Helper.Ini.h"
#include "core/Helper.System.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.CstCClassTrib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <algorithm>

const QString TServiceIbpt::CHAVE_UF = QStringLiteral("UF_INSTALACAO");

namespace {
void doMarcaChave(TTabelaMemoria *aTabela) {
  for (const char *nome : {"ID_CODIGO", "EXTIPI", "TIPO"})
    if (TCampo *c = aTabela->FindField(QString::fromLatin1(nome))) c->doDefineMarcas(mcChave);
  for (const char *nome : {"ALIQ_NACIONAL", "ALIQ_IMPORTADO", "ALIQ_ESTADUAL", "ALIQ_MUNICIPAL"})
    if (TCampo *c = aTabela->FindField(QString::fromLatin1(nome))) c->FormatoExibicao = "% #0.00";
}

QString doDecodifica(const QByteArray &aBytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString texto = utf8.decode(aBytes);
  if (!utf8.hasError()) return texto;
  QStringDecoder cp1252("windows-1252");
  if (cp1252.isValid()) return cp1252.decode(aBytes);
  return QString::fromLatin1(aBytes);
}
} // namespace

void TServiceIbpt::doConsultar(const QString &aTermo, TTabelaMemoria *aTabela) {
  const iConexaoPtr conexao = dmDados()->fConexao;
  auto ds = TFactoryDataset::New()->Connection(conexao)->Select("*")->From("TB_IBPT");
  if (aTermo.isEmpty() && conexao->TipoBanco() == TTipoBanco::tbFirebird) {
    // The whole table (start-up and after a download): Firebird sorts every row at the
    // declared width of DESCRICAO, hundreds of megabytes through temporary files for a
    // state file; the rows are put in the same order (binary UTF-8 collation) in memory.
    ds->OpenSQL(aTabela);
    aTabela->doOrdenaLinhasPorTexto(QStringLiteral("DESCRICAO"));
    doMarcaChave(aTabela);
    return;
  }
  if (!aTermo.isEmpty()) {
    const QString padrao = "%" + aTermo.toUpper() + "%";
    ds->Where("( UPPER(DESCRICAO) LIKE " + TServiceCstCClassTrib::ParametroLike("DESCRICAO") +
              " OR ID_CODIGO LIKE " + TServiceCstCClassTrib::ParametroLike("CODIGO") + " )")
        ->ParamString("DESCRICAO", padrao)
        ->ParamString("CODIGO", "%" + aTermo + "%");
  }
  ds->OrderAsc("DESCRICAO")->OpenSQL(aTabela);
  doMarcaChave(aTabela);
}

void TServiceIbpt::doLimpaTabela() {
  TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql("DELETE FROM TB_IBPT")->ExecSQL();
}

double TServiceIbpt::doLeNumero(const QString &aTexto) {
  QString t = aTexto.trimmed();
  if (t.isEmpty()) return 0;
  t.replace(',', '.');
  const int ultimo = t.lastIndexOf('.');
  if (ultimo >= 0) t = t.left(ultimo).remove('.') + t.mid(ultimo);
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : 0;
}

QStringList TServiceIbpt::doSeparaCampos(const QString &aLinha) {
  QStringList campos;
  const int n = int(aLinha.size());
  int i = 0;
  if (aLinha.trimmed().isEmpty()) return campos;
  while (true) {
    QString campo;
    while (i < n && aLinha[i] == ' ')
      ++i;
    if (i < n && aLinha[i] == '"') {
      ++i;
      while (i < n) {
        if (aLinha[i] == '"') {
          if (i + 1 < n && aLinha[i + 1] == '"') {
            campo += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        campo += aLinha[i++];
      }
      // Text after the closing quote belongs to the same field.
      while (i < n && aLinha[i] != ';')
        campo += aLinha[i++];
    } else {
      while (i < n && aLinha[i] != ';')
        campo += aLinha[i++];
    }
    campo = campo.trimmed();
    campos << (campo.isNull() ? QStringLiteral("") : campo);
    if (i >= n) break;
    ++i; // the ";"
  }
  return campos;
}

TArquivoIbpt TServiceIbpt::doLeTexto(const QString &aTexto) {
  TArquivoIbpt arq;
  const QStringList linhas = aTexto.split('\n');
  for (int i = 1; i < linhas.size(); ++i) {
    QString linha = linhas[i];
    if (linha.endsWith('\r')) linha.chop(1);
    const int numero = i + 1;
    QStringList campos = doSeparaCampos(linha);
    const bool aspasSoltas = std::any_of(campos.cbegin(), campos.cend(),
                                         [](const QString &c) { return c.contains('"'); });
    if ((campos.size() != QTDE_CAMPOS || aspasSoltas) && linha.contains(QStringLiteral("\"Ex\""))) {
      // Files that quote an "Ex" inside a quoted description: drop the first pair.
      linha.replace(linha.indexOf(QStringLiteral("\"Ex\"")), 4, QStringLiteral("Ex"));
      campos = doSeparaCampos(linha);
    }
    if (campos.isEmpty()) break;
    if (campos.value(2).isEmpty()) {
      arq.Avisos << QStringLiteral("Linha %1: Registro inválido, registro em branco!").arg(numero);
      continue;
    }
    if (campos.size() != QTDE_CAMPOS) {
      arq.Avisos << QStringLiteral("Linha %1: Registro inválido, quantidade de colunas \"%2\" "
                                   "diferente do esperado \"%3\"!")
                        .arg(numero)
                        .arg(campos.size())
                        .arg(QTDE_CAMPOS);
      continue;
    }
    bool ok = false;
    const int tipo = campos[2].toInt(&ok);
    if (!ok) {
      arq.Avisos << QStringLiteral("Linha %1: '%2' não é um valor inteiro válido")
                        .arg(numero)
                        .arg(campos[2]);
      continue;
    }
    if (arq.Registros.isEmpty() && i == 1) {
      arq.Inicio = QDate::fromString(campos[8], QStringLiteral("dd/MM/yyyy"));
      arq.Fim = QDate::fromString(campos[9], QStringLiteral("dd/MM/yyyy"));
      arq.Chave = campos[10];
      arq.Versao = campos[11];
      arq.Fonte = campos[12];
    }
    TRegistroIbpt r;
    r.Codigo = campos[0];
    r.Ex = campos[1];
    r.Tipo = tipo;
    r.Descricao = campos[3];
    r.Nacional = doLeNumero(campos[4]);
    r.Importado = doLeNumero(campos[5]);
    r.Estadual = doLeNumero(campos[6]);
    r.Municipal = doLeNumero(campos[7]);
    arq.Registros << r;
  }
  return arq;
}

TArquivoIbpt TServiceIbpt::doLeArquivo(const QString &aArquivo) {
  if (!QFileInfo::exists(aArquivo))
    throw EVelarix(QStringLiteral("Arquivo não encontrado: ") + aArquivo);
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Arquivo de tabela IBPT não pode ser aberto!"));
  return doLeTexto(doDecodifica(f.readAll()));
}

int TServiceIbpt::doSubstituiTabela(const TArquivoIbpt &aArquivo,
                                    const TAcompanhamentoIbpt &aAcompanha, iConexaoPtr aConexao) {
  const auto log = [&](const QString &t) {
    if (aAcompanha.Log) aAcompanha.Log(t);
  };
  const int total = int(aArquivo.Registros.size());
  if (total < MINIMO_REGISTROS)
    throw EVelarix(QStringLiteral("Não existem registros de baixados !"));
  if (total == 0) throw EVelarix(QStringLiteral("Não existem itens para inserção !"));

  const iConexaoPtr conexao = aConexao ? aConexao : dmDados()->fConexao;
  conexao->Conectar();
  TGuardaTransacao transacao(conexao);
  {
    QSqlQuery q(conexao->RetornaConexao());
    log(QStringLiteral("Limpando dados da tabela atual ..."));
    if (!q.exec(QStringLiteral("DELETE FROM TB_IBPT")))
      throw EVelarix(q.lastError().text().trimmed());
    log(QStringLiteral("Executando %1 Inserções, aguarde ...").arg(total));
    if (!q.prepare(QStringLiteral(
            "INSERT INTO TB_IBPT(ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
            "ALIQ_ESTADUAL, ALIQ_MUNICIPAL, DATA_INICIO, DATA_FIM, VERSAO, DESCRICAO) "
            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
      throw EVelarix(q.lastError().text().trimmed());
    const QVariant inicio = aArquivo.Inicio.isValid() ? QVariant(aArquivo.Inicio)
                                                      : QVariant(QMetaType(QMetaType::QDate));
    const QVariant fim =
        aArquivo.Fim.isValid() ? QVariant(aArquivo.Fim) : QVariant(QMetaType(QMetaType::QDate));
    const int passoLog = 1000;
    for (int i = 0; i < total; ++i) {
      const TRegistroIbpt &r = aArquivo.Registros[i];
      q.bindValue(0, r.Codigo);
      q.bindValue(1, r.Ex);
      q.bindValue(2, r.Tipo);
      q.bindValue(3, r.Nacional);
      q.bindValue(4, r.Importado);
      q.bindValue(5, r.Estadual);
      q.bindValue(6, r.Municipal);
      q.bindValue(7, inicio);
      q.bindValue(8, fim);
      q.bindValue(9, aArquivo.Versao);
      q.bindValue(10, r.Descricao);
      if (!q.exec())
        throw EVelarix(QStringLiteral("Registro %1 (código %2): %3")
                           .arg(i + 1)
                           .arg(r.Codigo, q.lastError().text().trimmed()));
      if (aAcompanha.Progresso) aAcompanha.Progresso(i + 1, total);
      if ((i + 1) % passoLog == 0 || i + 1 == total)
        log(QStringLiteral("Lendo %1 de %2 registros ...").arg(i + 1).arg(total));
    }
    q.finish();
  }
  transacao.doConfirma();
  return total;
}

int TServiceIbpt::doImportarArquivo(const QString &aArquivo,
                                    const TAcompanhamentoIbpt &aAcompanha) {
  const TArquivoIbpt arq = doLeArquivo(aArquivo);
  if (aAcompanha.Log)
    for (const QString &aviso : arq.Avisos)
      aAcompanha.Log(aviso);
  const int linhas = doSubstituiTabela(arq, aAcompanha);
  doConsultar(QString(), dmDados()->cdsIBPT);
  return linhas;
}

QString TServiceIbpt::doNomeArquivo() {
  const QString uf =
      THelperIni::doLeString(Constantes::SECAO_PARAMETROS, CHAVE_UF).trimmed().toUpper();
  static const QRegularExpression duasLetras(QStringLiteral("^[A-Z]{2}$"));
  if (uf.isEmpty()) return QStringLiteral("TabelaIBPT.csv");
  if (!duasLetras.match(uf).hasMatch())
    throw EVelarix(QStringLiteral("UF da instalação inválida: \"%1\" !").arg(uf));
  return QStringLiteral("TabelaIBPTax") + uf + QStringLiteral(".csv");
}

QString TServiceIbpt::doUrlDownload(const QString &aNomeArquivo) {
  QString base =
      THelperIni::doLeString(Constantes::SECAO_PARAMETROS, Constantes::CHAVE_URL_ATUALIZACAO,
                             Constantes::URL_ATUALIZACAO_PADRAO)
          .trimmed();
  if (!base.endsWith('/')) base += '/';
  return base + QStringLiteral("atualizacao/ibpt/") + aNomeArquivo;
}

QString TServiceIbpt::doBaixarArquivo(const std::function<void(qint64, qint64)> &aBytes,
                                      const std::function<void(const QString &)> &aLog) {
  const auto log = [&](const QString &t) {
    if (aLog) aLog(t);
  };
  const QString nome = doNomeArquivo();
  const QString url = doUrlDownload(nome);
  log(QStringLiteral("Verificando internet ..."));
  if (!THelperSystem::IsPossuiInternet(url))
    throw EVelarix(QStringLiteral("Não existe Conexão com a Internet !"));
  const QString destino = QDir(THelperSystem::doPastaPrograma()).filePath(nome);
  if (QFileInfo::exists(destino) && !QFile::remove(destino))
    throw EVelarix(QStringLiteral("Não foi possível apagar o arquivo anterior: ") + destino);
  log(QStringLiteral("Iniciando Download ..."));
  THttpRequisicao req;
  req.Url = url;
  req.TimeoutMs = 0;
  req.Cabecalhos = {{"Accept", "text/html, */*"},
                    {"User-Agent", "Mozilla/3.0 (compatible; IndyLibrary)"},
                    {"Content-Type", "application/x-www-form-urlencoded"}};
  if (aBytes)
    req.Progresso = [&](qint64 recebidos, qint64 total) {
      aBytes(recebidos, total);
      return true;
    };
  const THttpResposta resp = THttpCliente::Executar(req);
  if (resp.Status != 200)
    throw EVelarix(
        QStringLiteral("Download da tabela IBPT retornou HTTP %1 (%2)").arg(resp.Status).arg(url));
  QFile f(destino);
  if (!f.open(QIODevice::WriteOnly) || f.write(resp.Corpo) != resp.Corpo.size())
    throw EVelarix(QStringLiteral("Não foi possível gravar o arquivo: ") + destino);
  f.close();
  log(QStringLiteral("Download concluído: %1 bytes").arg(resp.Corpo.size()));
  return destino;
}
